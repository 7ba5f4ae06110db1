// Shared pieces of the bundle tests: where the bundle is, a headless Chromium, and a
// stand-in for the Stream Deck application's property-inspector socket.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { WebSocketServer } from 'ws';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const PLUGIN_UUID = 'com.velmora.tessaline';
export const KINDS = [
  'invoke-method',
  'set-field-property',
  'play-mode',
  'pause-mode',
  'execute-menu',
  'dial-invoke',
  'scripted',
];

// The bundle under test: the packaged folder when the test stage gives one, so that a
// file missing from the copy shows up, otherwise the source folder.
export const BUNDLE = process.env.TESSALINE_BUNDLE
  ? path.resolve(process.env.TESSALINE_BUNDLE)
  : path.join(REPO, PLUGIN_UUID + '.sdPlugin');

export const SCREENSHOTS = process.env.TESSALINE_SCREENSHOTS
  ? path.resolve(process.env.TESSALINE_SCREENSHOTS)
  : path.join(REPO, 'dist', 'screenshots');

const DEADLINE_MS = 10000;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' }).trim();
    } catch {
      // not this name; try the next
    }
  }
  throw new Error('no Chromium on PATH (Debian package "chromium")');
}

export async function launchBrowser() {
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  return chromium.launch({
    executablePath: findChromium(),
    headless: true,
    // Chromium refuses to start its sandbox as root; everywhere else keep it.
    chromiumSandbox: !root,
    args: [
      '--headless',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // The application lets an inspector read its own bundle's files (the language
      // files); a plain Chromium refuses that to file: pages unless told.
      '--allow-file-access-from-files',
    ],
  });
}

// The application's end of one property inspector: accepts the page's connection,
// records every message it sends, and can push events to it.
export class FakeApplication {
  constructor() {
    this.messages = [];
    // When each message arrived (ms, Date.now()), by index in `messages`.
    this.arrivals = [];
    this.waiters = [];
    this.socket = null;
  }

  async start() {
    this.server = new WebSocketServer({ host: '127.0.0.1', port: 0 });
    await new Promise((resolve, reject) => {
      this.server.once('listening', resolve);
      this.server.once('error', reject);
    });
    this.server.on('connection', (socket) => {
      this.socket = socket;
      socket.on('message', (data) => {
        this.messages.push(JSON.parse(String(data)));
        this.arrivals.push(Date.now());
        this.wake();
      });
      this.wake();
    });
    return this.server.address().port;
  }

  wake() {
    for (const w of this.waiters.slice()) w();
  }

  // Resolves with the first message at or after `from` that satisfies `pred`.
  nextMessage(pred = () => true, from = 0) {
    return this.until(() => this.messages.slice(from).find(pred), 'a matching message');
  }

  // Resolves once `probe` returns something truthy, re-checked on every message.
  until(probe, what) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = probe();
        if (found) {
          done();
          resolve(found);
        }
      };
      const timer = setTimeout(() => {
        done();
        reject(new Error('timed out waiting for ' + what + '; got ' + JSON.stringify(this.messages)));
      }, DEADLINE_MS);
      const done = () => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== check);
      };
      this.waiters.push(check);
      check();
    });
  }

  send(message) {
    this.socket.send(JSON.stringify(message));
  }

  async stop() {
    for (const client of this.server.clients) client.terminate();
    await new Promise((resolve) => this.server.close(resolve));
  }
}

// Opens the inspector as the application does: load the page, then call its entry
// point with the port, the context, the registration event and two JSON texts.
export async function openInspector(browser, { kind, settings, controller = 'Keypad', context = 'CONTEXT-1', width = 380, height = 420, language = 'en' }) {
  const app = new FakeApplication();
  const port = await app.start();
  const page = await browser.newPage({ viewport: { width, height } });
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(pathToFileURL(path.join(BUNDLE, 'pi', 'settings.html')).href);
  const info = { application: { language, platform: 'windows', version: '6.9.0' }, devicePixelRatio: 1 };
  const actionInfo = {
    action: PLUGIN_UUID + '.' + kind,
    context,
    device: 'DEVICE-1',
    payload: { settings, controller, coordinates: { column: 0, row: 0 } },
  };
  await page.evaluate(
    ([p, c, i, a]) => window.connectElgatoStreamDeckSocket(p, c, 'registerPropertyInspector', i, a),
    [port, context, JSON.stringify(info), JSON.stringify(actionInfo)],
  );
  await app.until(() => app.messages.length > 0, 'registration');
  return { app, page, requests, errors, context };
}

export async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  const file = path.join(SCREENSHOTS, name + '.png');
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// Opens an inspector, runs `body`, checks that the page raised no error, and always
// closes page and socket.
export async function withInspector(browser, options, body) {
  const session = await openInspector(browser, options);
  try {
    await body(session);
    if (session.errors.length > 0) throw new Error('the page raised errors: ' + session.errors.join('; '));
  } finally {
    await session.page.close();
    await session.app.stop();
  }
}

// For a node:test file: one browser for all its tests, launched before the first
// and closed after the last; returns withInspector bound to it.
export function inspectorsInOneBrowser() {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return (options, body) => withInspector(browser, options, body);
}

// The next setSettings after the first `from` messages, its frame checked.
export async function nextSave(app, context, from) {
  const msg = await app.nextMessage((m) => m.event === 'setSettings', from);
  const keys = Object.keys(msg).join(',');
  if (keys !== 'event,context,payload' || msg.context !== context) {
    throw new Error('setSettings framed as ' + JSON.stringify(msg));
  }
  return msg.payload;
}

// What the plugin hands an inspector: a status or a list answer.
export function toInspector(app, context, payload, action = PLUGIN_UUID + '.invoke-method') {
  app.send({ action, event: 'sendToPropertyInspector', context, payload });
}

// Every name request the page has sent so far (or since `from`), as their payloads.
export function requests(app, from = 0) {
  return app.messages.slice(from).filter((m) => m.event === 'sendToPlugin').map((m) => m.payload);
}

// The choices a name field offers, in order.
export function offered(page, list) {
  return page.$$eval('#names-' + list + ' [role="option"]', (options) => options.map((o) => o.dataset.value));
}

// Fills a field under "Advanced", opening the fold first as a user would.
export async function fillAdvanced(page, field, text) {
  if (!(await page.$eval('#advanced', (d) => d.open))) await page.click('#advanced > summary');
  await page.fill('#' + field, text);
}
