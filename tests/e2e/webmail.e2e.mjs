// End-to-end test of the web mail in headless Chromium.
//
// Writes a demo installation with the real generator (make_demo) on a free
// loopback port, starts the real server on it and, in Debian's Chromium
// driven by playwright-core:
//   - opens the logon page and logs on as alice,
//   - checks the message list shows the demo's subjects (screenshot),
//   - opens the message with the picture and the PDF (screenshot),
//   - downloads both attachments and compares them byte for byte with the
//     attachments decoded from the message file on disk,
//   - deletes that message and checks its file moved to TRASH.KX,
//   - logs off and checks the logon page is back.
// Finally the server is stopped with SIGTERM and must exit with status 0.
//
// Usage:
//   node tests/e2e/webmail.e2e.mjs [--korvex PATH] [--make-demo PATH] [--out DIR]
// Environment (used when the option is absent):
//   KORVEX_BINARY     the server        (default: <repo>/build-test/korvex)
//   KORVEX_MAKE_DEMO  the generator     (default: <repo>/build-test/make_demo)
//   KORVEX_E2E_OUT    screenshots, downloads and the server's output
//                     (default: <repo>/build/e2e)
//   KORVEX_E2E_KEEP=1 keeps the temporary installation for inspection
//   KORVEX_CHROMIUM   the browser       (default: /usr/bin/chromium)
//
// Exit status: 0 pass, 1 fail, 77 skipped (no Chromium on this machine).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SKIP = 77;
const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..', '..');

// Generous deadlines: a slow or loaded machine (sanitizer build, parallel
// ctest) must never turn into a failure.
const START_DEADLINE_MS = 60_000;
const STEP_DEADLINE_MS = 60_000;
const EXIT_DEADLINE_MS = 60_000;

const LOGON = { name: 'alice', password: 'wonderland' };
// Subjects the demo generator writes into alice's Inbox.
const LIST_SUBJECTS = [
  'Welcome to Korvex',
  'Photos from the harbour, and the invoice',
  'Minutes of the board meeting',
  'Lunch on Friday?',
];
const ATTACHMENT_SUBJECT = 'Photos from the harbour, and the invoice';
const ATTACHMENTS = ['harbour.png', 'invoice-2025-014.pdf'];

function parseOptions(argv) {
  const options = {
    korvex: process.env.KORVEX_BINARY || path.join(repo, 'build-test', 'korvex'),
    makeDemo: process.env.KORVEX_MAKE_DEMO || path.join(repo, 'build-test', 'make_demo'),
    out: process.env.KORVEX_E2E_OUT || path.join(repo, 'build', 'e2e'),
    chromium: process.env.KORVEX_CHROMIUM || '/usr/bin/chromium',
  };
  for (let i = 0; i < argv.length; ++i) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--korvex': options.korvex = value; ++i; break;
      case '--make-demo': options.makeDemo = value; ++i; break;
      case '--out': options.out = value; ++i; break;
      default:
        throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  options.korvex = path.resolve(options.korvex);
  options.makeDemo = path.resolve(options.makeDemo);
  options.out = path.resolve(options.out);
  return options;
}

function log(text) {
  process.stdout.write(`[e2e] ${text}\n`);
}

function check(condition, message) {
  if (!condition) throw new Error(message);
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A loopback port nobody listens on right now.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// ---- Reading the message files the generator wrote ------------------------

// The header block of a message file as one string with folded lines
// joined, and the body after the empty line.
function splitMessage(bytes) {
  const text = bytes.toString('latin1');
  const end = text.indexOf('\r\n\r\n');
  check(end >= 0, 'message file without an empty line after its headers');
  const headers = text.slice(0, end).replace(/\r\n[ \t]+/g, ' ');
  return { headers, body: text.slice(end + 4) };
}

function headerValue(headers, name) {
  const pattern = new RegExp(`^${name}:[ \\t]*(.*)$`, 'im');
  const match = headers.match(pattern);
  return match ? match[1].trim() : null;
}

// The message file in `directory` whose Subject is `subject`.
function findMessageFile(directory, subject) {
  const found = fs.readdirSync(directory)
    .filter((name) => /\.MSG$/i.test(name))
    .filter((name) => {
      const { headers } = splitMessage(fs.readFileSync(path.join(directory, name)));
      return headerValue(headers, 'Subject') === subject;
    });
  check(found.length === 1, `expected one message "${subject}" in ${directory}, found ${found.length}`);
  return path.join(directory, found[0]);
}

// Decodes the base64 attachment called `filename` out of a multipart
// message file, independently of the server's reader.
function decodeAttachment(messageFile, filename) {
  const { headers, body } = splitMessage(fs.readFileSync(messageFile));
  const contentType = headerValue(headers, 'Content-Type') || '';
  const boundaryMatch = contentType.match(/boundary="?([^";]+)"?/i);
  check(boundaryMatch, `${messageFile} is not a multipart message`);
  const delimiter = `--${boundaryMatch[1]}`;
  const parts = body.split(delimiter).slice(1);
  for (const part of parts) {
    if (part.startsWith('--')) break;  // the closing delimiter
    const { headers: partHeaders, body: partBody } = splitMessage(Buffer.from(part.replace(/^\r\n/, ''), 'latin1'));
    const names = [...partHeaders.matchAll(/(?:file)?name="?([^";\r\n]+)"?/gi)].map((m) => m[1]);
    if (!names.includes(filename)) continue;
    const encoding = (headerValue(partHeaders, 'Content-Transfer-Encoding') || '').toLowerCase();
    check(encoding === 'base64', `attachment ${filename} is not base64 (${encoding})`);
    return Buffer.from(partBody.replace(/[^A-Za-z0-9+/=]/g, ''), 'base64');
  }
  throw new Error(`no attachment ${filename} in ${messageFile}`);
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.setTimeout(5000);
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('timeout', () => { socket.destroy(); resolve(false); });
    socket.once('error', () => resolve(false));
  });
}

function messageFiles(directory) {
  return fs.readdirSync(directory).filter((name) => /\.MSG$/i.test(name)).sort();
}

async function waitFor(what, probe, deadline = STEP_DEADLINE_MS) {
  const until = Date.now() + deadline;
  for (;;) {
    const result = await probe();
    if (result) return result;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// ---- The server --------------------------------------------------------------

class Server {
  constructor(binary, home, logFile) {
    this.binary = binary;
    this.home = home;
    this.logFile = logFile;
    this.child = null;
    this.exit = null;  // { code, signal } once it has ended
  }

  start() {
    const output = fs.openSync(this.logFile, 'a');
    this.child = spawn(this.binary, ['--home', this.home, '--headless'], {
      stdio: ['ignore', output, output],
    });
    fs.closeSync(output);
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.exit = { code, signal };
        resolve(this.exit);
      });
    });
    log(`server pid ${this.child.pid}: ${this.binary} --home ${this.home} --headless`);
  }

  // True once the port accepts connections; false if the server ended
  // first.
  async waitReady(port) {
    const until = Date.now() + START_DEADLINE_MS;
    while (Date.now() < until) {
      if (this.exit) return false;
      if (await canConnect(port)) return true;
      await sleep(200);
    }
    throw new Error(`the server did not listen on port ${port} within ${START_DEADLINE_MS / 1000} s`);
  }

  // SIGTERM to our own child by its pid; returns its exit.
  async stop() {
    if (this.exit) return this.exit;
    process.kill(this.child.pid, 'SIGTERM');
    const timer = sleep(EXIT_DEADLINE_MS).then(() => null);
    const result = await Promise.race([this.exited, timer]);
    if (!result) {
      this.kill();
      throw new Error(`the server did not exit within ${EXIT_DEADLINE_MS / 1000} s of SIGTERM`);
    }
    return result;
  }

  kill() {
    if (this.child && !this.exit) process.kill(this.child.pid, 'SIGKILL');
  }

  logTail(lines = 40) {
    try {
      return fs.readFileSync(this.logFile, 'utf8').split('\n').slice(-lines).join('\n');
    } catch {
      return '(no server output)';
    }
  }
}

// Writes a demo installation on a free port and starts the server on it.
// A port another process took between the probe and the bind is picked
// again (a few times).
// `started` receives each server as soon as it runs, so that the caller
// can stop it whatever happens.
async function startDemo(options, scratch, started) {
  for (let attempt = 1; attempt <= 3; ++attempt) {
    const port = await freePort();
    const home = path.join(scratch, `home-${attempt}`);
    const generator = spawnSync(options.makeDemo, ['--home', home, '--port', String(port), '--archive', '40'], {
      encoding: 'utf8',
    });
    check(generator.status === 0,
      `make_demo failed (status ${generator.status}): ${generator.stderr || generator.error}`);
    const server = new Server(options.korvex, home, path.join(options.out, 'server.log'));
    server.start();
    started(server);
    if (await server.waitReady(port)) return { server, home, port };
    log(`server ended before answering (${JSON.stringify(server.exit)}); trying another port`);
    log(server.logTail(10));
  }
  throw new Error('the server could not be started');
}

// ---- The browser path --------------------------------------------------------

// Runs `action`, waits for the page it leads to and fails at once, naming
// `what`, when Korvex answered with an error text instead of a page.
async function navigate(page, what, action) {
  await Promise.all([page.waitForNavigation(), action()]);
  const text = (await page.locator('body').innerText().catch(() => '')).trim();
  if (/^HTTP\/1\.[01] \d{3} /.test(text)) {
    throw new Error(`${what}: Korvex answered "${text.split('\n')[0]}" (${page.url()})`);
  }
}

async function runPath(page, base, home, out) {
  const inbox = path.join(home, 'halvend', 'MAIL', 'ALICE');
  const trash = path.join(inbox, 'TRASH.KX');

  log('logon page');
  await navigate(page, 'the logon page', () => page.goto(`${base}/`));
  const name = page.locator('input[name="PopUserName"]');
  await name.waitFor({ state: 'visible' });
  await name.fill(LOGON.name);
  await page.locator('input[name="PopPassword"]').fill(LOGON.password);
  await navigate(page, 'the logon', () => page.locator('input[name="Logon"]').click());
  // The list's rows carry the check boxes of its form.
  check(await page.locator('input[type="checkbox"][name="Selection"]').count() > 0,
    `logon as ${LOGON.name} did not lead to the message list: "${await page.title()}"`);

  log('message list');
  for (const subject of LIST_SUBJECTS) {
    await page.getByRole('link', { name: subject, exact: true }).waitFor({ state: 'visible' });
  }
  await page.screenshot({ path: path.join(out, 'list.png'), fullPage: true });

  log(`read page of "${ATTACHMENT_SUBJECT}"`);
  const messageFile = findMessageFile(inbox, ATTACHMENT_SUBJECT);
  const messageBytes = fs.readFileSync(messageFile);
  await navigate(page, 'the read page',
    () => page.getByRole('link', { name: ATTACHMENT_SUBJECT, exact: true }).click());
  await page.getByText('here is the picture from Saturday', { exact: false }).waitFor({ state: 'visible' });
  for (const attachment of ATTACHMENTS) {
    await attachmentLink(page, attachment).waitFor({ state: 'visible' });
  }
  await page.screenshot({ path: path.join(out, 'read.png'), fullPage: true });

  for (const attachment of ATTACHMENTS) {
    log(`download ${attachment}`);
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      attachmentLink(page, attachment).click(),
    ]);
    check(download.suggestedFilename() === attachment,
      `download named "${download.suggestedFilename()}", expected "${attachment}"`);
    const failure = await download.failure();
    check(failure === null, `download of ${attachment} failed: ${failure}`);
    const saved = path.join(out, 'downloads', attachment);
    await download.saveAs(saved);
    const got = fs.readFileSync(saved);
    const want = decodeAttachment(messageFile, attachment);
    check(want.length > 0, `decoded ${attachment} is empty`);
    check(got.equals(want),
      `${attachment}: downloaded ${got.length} bytes differ from the ${want.length} bytes in the message`);
    log(`  ${got.length} bytes, identical to the attachment in ${path.basename(messageFile)}`);
  }

  log('delete the message');
  const trashBefore = messageFiles(trash);
  await navigate(page, 'the delete', () => deleteButton(page).click());
  check(!fs.existsSync(messageFile), `${messageFile} is still in the Inbox after the delete`);
  const trashAfter = messageFiles(trash);
  const added = trashAfter.filter((n) => !trashBefore.includes(n));
  check(added.length === 1, `expected one new file in TRASH.KX, found ${added.length}`);
  check(fs.readFileSync(path.join(trash, added[0])).equals(messageBytes),
    `TRASH.KX/${added[0]} is not the deleted message`);
  log(`  moved to TRASH.KX/${added[0]}`);

  log('message list after the delete');
  await showList(page);
  check(await page.getByRole('link', { name: ATTACHMENT_SUBJECT, exact: true }).count() === 0,
    `the list still shows "${ATTACHMENT_SUBJECT}" after the delete`);

  log('log off');
  await navigate(page, 'the logoff', () => logoffCommand(page).click());
  await page.locator('input[name="PopUserName"]').waitFor({ state: 'visible' });
  await page.locator('input[name="PopPassword"]').waitFor({ state: 'visible' });
}

// The read page's download link of one attachment.
function attachmentLink(page, name) {
  return page.locator('a[href^="!Attach.Kxp/"]').filter({ hasText: name });
}

function deleteButton(page) {
  return page.getByRole('link', { name: 'Delete Message', exact: true });
}

function logoffCommand(page) {
  return page.getByRole('link', { name: /log ?off/i });
}

// After the delete the page is the list or the next message; brings the
// list up.
async function showList(page) {
  if (await page.getByRole('link', { name: LIST_SUBJECTS[0], exact: true }).count()) return;
  const toList = page.getByRole('link', { name: /back to message list/i });
  await navigate(page, 'the message list', () => toList.click());
  await page.getByRole('link', { name: LIST_SUBJECTS[0], exact: true }).waitFor({ state: 'visible' });
}

// ---- Main ------------------------------------------------------------------

async function main() {
  const started = Date.now();
  const options = parseOptions(process.argv.slice(2));
  if (!fs.existsSync(options.chromium)) {
    log(`SKIP: ${options.chromium} is missing (install Debian's chromium package: scripts/install-deps.sh)`);
    return SKIP;
  }
  for (const program of [options.korvex, options.makeDemo]) {
    check(fs.existsSync(program), `${program} is missing: build it first`);
  }
  let chromium;
  try {
    ({ chromium } = await import('playwright-core'));
  } catch (error) {
    throw new Error(`playwright-core is not installed (run: npm ci --prefix ${here}): ${error.message}`);
  }

  fs.mkdirSync(path.join(options.out, 'downloads'), { recursive: true });
  for (const stale of ['list.png', 'read.png', 'failure.png', 'server.log']) {
    fs.rmSync(path.join(options.out, stale), { force: true });
  }
  fs.rmSync(path.join(options.out, 'downloads'), { recursive: true, force: true });

  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvex-e2e-'));
  let server = null;
  let browser = null;
  let page = null;
  let failed = null;
  const problems = [];
  try {
    const demo = await startDemo(options, scratch, (running) => { server = running; });
    const base = `http://127.0.0.1:${demo.port}`;
    log(`demo installation ${demo.home}, serving ${base}/`);

    browser = await chromium.launch({
      executablePath: options.chromium,
      headless: true,
      args: [
        '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ],
    });
    log(`Chromium ${browser.version()}`);
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
    context.setDefaultTimeout(STEP_DEADLINE_MS);
    context.setDefaultNavigationTimeout(STEP_DEADLINE_MS);
    page = await context.newPage();
    // Everything the pages load from Korvex must be there, and no page
    // script may fail. Korvex answers a missing resource with its
    // "Requested URL or resource not found" text, so the bodies of pages,
    // style sheets and images are looked at as well as the status.
    const inspections = [];
    page.on('response', (response) => {
      const url = new URL(response.url());
      const where = `${url.pathname}${url.search}`;
      if (url.pathname === '/favicon.ico') return;
      if (response.status() >= 400) problems.push(`status ${response.status()} for ${where}`);
      const kind = response.request().resourceType();
      if (!['document', 'stylesheet', 'image', 'script'].includes(kind)) return;
      inspections.push(response.body().then((body) => {
        if (/^HTTP\/1\.[01] [45]\d\d /.test(body.subarray(0, 16).toString('latin1'))) {
          problems.push(`${kind} ${where} answered "${body.toString('latin1').trim()}"`);
        }
      }, () => {}));
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));

    await runPath(page, base, demo.home, options.out);
    await Promise.all(inspections);
    check(problems.length === 0, `the pages had problems:\n  ${problems.join('\n  ')}`);

    await browser.close();
    browser = null;
    const exit = await server.stop();
    log(`server exit: ${JSON.stringify(exit)}`);
    check(exit.code === 0 && exit.signal === null,
      `the server did not exit with status 0 after SIGTERM: ${JSON.stringify(exit)}`);
  } catch (error) {
    failed = error;
    if (page) {
      await page.screenshot({ path: path.join(options.out, 'failure.png'), fullPage: true }).catch(() => {});
      log(`failure screenshot: ${path.join(options.out, 'failure.png')} (page ${page.url()})`);
    }
    if (problems.length) log(`problems seen by the browser:\n  ${problems.join('\n  ')}`);
  } finally {
    if (browser) await browser.close().catch(() => {});
    if (server) server.kill();
    if (failed && server) log(`server output (tail):\n${server.logTail()}`);
    if (process.env.KORVEX_E2E_KEEP === '1') {
      log(`kept ${scratch}`);
    } else {
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  }
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  if (failed) {
    log(`FAIL after ${seconds} s: ${failed.message}`);
    return 1;
  }
  log(`screenshots: ${path.join(options.out, 'list.png')}, ${path.join(options.out, 'read.png')}`);
  log(`PASS in ${seconds} s`);
  return 0;
}

main().then((status) => process.exit(status), (error) => {
  log(`FAIL: ${error.stack || error}`);
  process.exit(1);
});
