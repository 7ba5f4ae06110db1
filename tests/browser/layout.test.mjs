// The page's shape at the application's 350 px: the Advanced fold, hints that follow
// the state, reasons under the field, the height target, and every language's page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { BUNDLE, KINDS, PLUGIN_UUID, inspectorsInOneBrowser, screenshot, toInspector } from './harness.mjs';

const withInspector = inspectorsInOneBrowser();
const WIDTH = 350;
const LANGUAGES = ['en', 'de', 'fr', 'es', 'ja', 'ko', 'zh_CN'];

function languageFile(language) {
  return JSON.parse(fs.readFileSync(path.join(BUNDLE, language + '.json'), 'utf8'));
}
const EN = languageFile('en').Localization;

// The keys of a language file, nested members as "outer/inner".
function keysOf(value, prefix = '') {
  if (!value || typeof value !== 'object') return [prefix];
  return Object.entries(value).flatMap(([k, v]) => keysOf(v, prefix ? prefix + '/' + k : k));
}

describe('the Advanced fold', () => {
  const cases = [
    { settings: {}, open: false },
    { settings: { 'group-id': 'rig' }, open: true },
    { settings: { id: 'arm' }, open: true },
    { settings: { note: 'carried' }, open: true },
    { settings: { id: '' }, open: false },
    { settings: { project: 'Game' }, open: true },
    // Bounds are a dial's: on a Set Field or Property key they are carried, hidden, and
    // open nothing; Play Mode has none, so they are further settings.
    { settings: { min: '0', max: '1' }, open: { 'play-mode': true, 'set-field-property': false } },
  ];
  for (const kind of ['play-mode', 'set-field-property']) {
    test(kind + ': folded unless Group ID, ID or a further setting is set', async () => {
      for (const c of cases) {
        const open = typeof c.open === 'object' ? c.open[kind] : c.open;
        await withInspector({ kind, settings: c.settings, width: WIDTH }, async ({ page }) => {
          assert.equal(await page.$eval('#advanced', (d) => d.open), open, JSON.stringify(c.settings));
          assert.equal(await page.isVisible('#id'), open);
          if (kind === 'play-mode' && !open) {
            // A kind without a target shows its line and the fold, nothing else.
            const shown = await page.$$eval('.item[data-field]', (is) => is.filter((i) => i.checkVisibility()).map((i) => i.dataset.field));
            assert.deepEqual(shown, []);
            await screenshot(page, 'play-mode-folded');
          }
        });
      }
    });
  }
});

describe('hints', () => {
  test('a kind says what a press does on a key, and what a push and a turn do on a dial', async () => {
    for (const kind of KINDS) {
      for (const controller of ['Keypad', 'Encoder']) {
        const keyOnly = kind === 'play-mode' || kind === 'pause-mode';
        if (keyOnly && controller === 'Encoder') continue;
        await withInspector({ kind, controller, settings: {}, width: WIDTH }, async ({ page }) => {
          const want = EN['hint.' + kind + (controller === 'Encoder' ? '.dial' : '.key')];
          assert.equal(await page.textContent('#hint'), want, kind + ' ' + controller);
          if (controller === 'Encoder') assert.doesNotMatch(want, /press/i, 'a dial is pushed, not pressed');
        });
      }
    }
  });

  test('member and method hints follow the static and the object form', async () => {
    for (const kind of ['set-field-property', 'invoke-method']) {
      const field = kind === 'set-field-property' ? 'member' : 'method';
      await withInspector({ kind, settings: {}, width: WIDTH }, async ({ page }) => {
        const hint = () => page.getAttribute('#' + field, 'placeholder');
        assert.equal(await hint(), EN['note.' + field + '.static']);
        await page.fill('#target', 'Rig/Arm');
        assert.equal(await hint(), EN['note.' + field + '.object']);
        await page.fill('#target', '');
        assert.equal(await hint(), EN['note.' + field + '.static']);
      });
    }
  });

  test('a value that does not convert says why in a line under the field', async () => {
    const cases = [
      { kind: 'invoke-method', settings: { type: 'int', value: '3.0' }, field: 'value', says: EN['error.int'] },
      { kind: 'set-field-property', settings: { type: 'float', value: 'abc' }, field: 'value', says: EN['error.float'] },
      { kind: 'dial-invoke', controller: 'Encoder', settings: { value: 'x' }, field: 'value', says: EN['error.float'] },
      { kind: 'dial-invoke', controller: 'Encoder', settings: { steps: 'big' }, field: 'steps', says: EN['error.steps'] },
      { kind: 'invoke-method', settings: { type: 'int', value: '3' }, field: 'value', says: '' },
    ];
    for (const c of cases) {
      await withInspector({ kind: c.kind, controller: c.controller, settings: c.settings, width: WIDTH }, async ({ page }) => {
        const line = '.item[data-field="' + c.field + '"] .note';
        assert.equal(await page.textContent(line), c.says, JSON.stringify(c));
        if (c.says) assert.equal(await page.isVisible(line), true);
      });
    }
  });
});

describe('height', () => {
  // The longest texts are German's; the page must fit the application's panel without
  // scrolling for the busiest kind on a dial, in the state a user works in: an editor
  // connected that names itself, or before the plugin has said anything.
  const filled = { target: 'Directional Light', component: 'Light', member: 'intensity', type: 'float', value: '1.0', steps: '0.1', dial: true };
  const named = { editors: 1, editorList: [{ project: 'Game', unity: '6000.0.23f1', keys: 'answering', active: true }] };
  const cases = [
    { what: 'filled in', settings: filled },
    { what: 'new', settings: {} },
    { what: 'filled in, an editor connected', settings: filled, status: named },
    { what: 'new, an editor connected', settings: {}, status: named },
  ];
  for (const c of cases) {
    test('the dial Set Field or Property page in German, ' + c.what + ', is at most 300 px tall', async () => {
      await withInspector(
        { kind: 'set-field-property', controller: 'Encoder', settings: c.settings, width: WIDTH, height: 100, language: 'de' },
        async ({ app, page, context }) => {
          if (c.status) {
            toInspector(app, context, c.status, PLUGIN_UUID + '.set-field-property');
            await page.waitForFunction(() => document.getElementById('status').dataset.state === 'connected');
          }
          // Every field of the kind is on the page: Step shown, the rarely used folded.
          assert.equal(await page.isVisible('#steps'), true);
          for (const f of ['min', 'max', 'project']) assert.equal(await page.isVisible('#' + f), false, f + ' is not folded');
          assert.equal(await page.$$eval('.item[data-field="min"], .item[data-field="max"], .item[data-field="project"]', (is) => is.filter((i) => !i.hidden).length), 3);
          const height = await page.evaluate(() => document.documentElement.scrollHeight);
          assert.ok(height <= 300, 'the page is ' + height + ' px tall');
          const width = await page.evaluate(() => document.documentElement.scrollWidth);
          assert.equal(width, WIDTH, 'nothing sticks out sideways');
        },
      );
    });
  }
});

describe('languages', () => {
  test('the bundle has every language the application ships, each with English\'s keys', () => {
    const files = fs.readdirSync(BUNDLE).filter((f) => /^[a-z]{2}(_[A-Z]{2})?\.json$/.test(f));
    assert.deepEqual(files.map((f) => f.replace('.json', '')).sort(), [...LANGUAGES].sort());
    const english = keysOf(languageFile('en')).sort();
    for (const language of LANGUAGES) {
      assert.deepEqual(keysOf(languageFile(language)).sort(), english, language + ': a missing or extra key');
    }
  });

  test('English carries the manifest\'s own strings', () => {
    const manifest = JSON.parse(fs.readFileSync(path.join(BUNDLE, 'manifest.json'), 'utf8'));
    const en = languageFile('en');
    // The bundle stage's manifest may add a note for a check-only build.
    assert.ok(manifest.Description.startsWith(en.Description));
    assert.equal(en.Name, manifest.Name);
    for (const action of manifest.Actions) {
      assert.deepEqual(en[action.UUID], { Name: action.Name, Tooltip: action.Tooltip }, action.UUID);
    }
    assert.deepEqual(Object.keys(en).filter((k) => k.startsWith(PLUGIN_UUID + '.')).sort(), manifest.Actions.map((a) => a.UUID).sort());
  });

  // A text still reading as its key ("label.target") is a missing string.
  const KEY_TEXT = /\b(status|label|type|value|dial|hint|note|warn|error|picker|advanced|more|problem|outcome)\.[a-z][\w.-]*/;

  async function pageTexts(page) {
    return page.evaluate(() => {
      const texts = [];
      for (const el of document.querySelectorAll('[data-i18n]')) texts.push(el.textContent);
      for (const el of document.querySelectorAll('[title], [placeholder]')) texts.push(el.title, el.getAttribute('placeholder') || '');
      texts.push(document.getElementById('status').textContent, document.getElementById('hint').textContent);
      return texts;
    });
  }

  const table = LANGUAGES.map((language) => ({ language, strings: languageFile(language).Localization, lang: language.replace('_', '-') }));
  // Languages the bundle has no file for read English.
  table.push({ language: 'pt', strings: EN, lang: 'en' }, { language: 'zh_TW', strings: EN, lang: 'en' }, { language: '../x', strings: EN, lang: 'en' });

  for (const c of table) {
    test('the page in ' + c.language + ' shows no missing string', async () => {
      await withInspector(
        { kind: 'set-field-property', controller: 'Encoder', settings: { note: 'x', type: 'int', value: '1.5' }, width: WIDTH, language: c.language },
        async ({ app, page, context }) => {
          assert.equal(await page.getAttribute('html', 'lang'), c.lang);
          const texts = await pageTexts(page);
          assert.deepEqual(texts.filter((text) => KEY_TEXT.test(text)), [], 'texts that are keys');
          assert.equal(await page.textContent('#hint'), c.strings['hint.set-field-property.dial']);
          assert.equal(await page.textContent('label[for="member"]'), c.strings['label.member']);
          assert.equal(await page.textContent('.item[data-field="value"] .note'), c.strings['error.int']);
          // Two seconds without the plugin turn "looking" into "not running".
          assert.ok([c.strings['status.looking'], c.strings['status.not-running']].includes(await page.textContent('#status')));
          const empty = await page.$$eval('[data-i18n]', (els) => els.filter((e) => e.textContent.trim() === '').map((e) => e.dataset.i18n));
          assert.deepEqual(empty, []);
          await screenshot(page, 'set-field-property-' + c.language.replace(/\W/g, ''));
          // The texts put together from parts: an editor's state, the others, the guide.
          const fill = (key, vars) => c.strings[key].replace(/\{(\w+)\}/g, (all, k) => vars[k]);
          const action = PLUGIN_UUID + '.set-field-property';
          const states = [
            {
              payload: { editors: 2, editorList: [{ project: 'Game', unity: '6', keys: 'switched-off', active: true }] },
              text: fill('status.switched-off', { project: 'Game' }) + ' ' + fill('status.more', { n: 1 }),
            },
            { payload: { editors: 0 }, text: c.strings['status.none'] + ' ' + c.strings['status.guide'] },
          ];
          for (const s of states) {
            toInspector(app, context, s.payload, action);
            await page.waitForFunction((n) => document.getElementById('status').dataset.editors === n, String(s.payload.editors));
            assert.equal(await page.textContent('#status'), s.text);
          }
          assert.deepEqual((await pageTexts(page)).filter((text) => KEY_TEXT.test(text)), [], 'texts that are keys');
        },
      );
    });
  }
});
