// What the page says of the plugin and the editors, and of the last failed press, at
// the application's 350 px, with the fake application playing the plugin's part.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PLUGIN_UUID, fillAdvanced, inspectorsInOneBrowser, nextSave, screenshot, toInspector } from './harness.mjs';

const withInspector = inspectorsInOneBrowser();
const WIDTH = 350;
const GUIDE = 'https://github.com/velmora/tessaline/blob/main/docs/installing.md';

const editor = (project, keys = 'answering', active = true) => ({ project, unity: '6000.0.23f1', keys, active });
// A name an editor may send: it must show as these characters, never as markup.
const MARKUP = '<img src=x onerror="document.title=1">Game';

async function statusNow(page) {
  return page.$eval('#status', (p) => ({
    state: p.dataset.state,
    text: p.textContent,
    links: Array.from(p.querySelectorAll('*'), (e) => (e.tagName === 'A' ? e.getAttribute('href') : e.tagName)),
  }));
}

describe('status', () => {
  const cases = [
    { what: 'no editor', payload: { editors: 0 }, state: 'none', text: 'No Unity Editor connected — add the Tessaline package to your project and open it Install guide', links: [GUIDE] },
    { what: 'an editor that did not name itself', payload: { editors: 1 }, state: 'unnamed', text: 'Unity Editor connected.' },
    { what: 'two that did not', payload: { editors: 2 }, state: 'unnamed', text: '2 Unity Editors connected.' },
    { what: 'a named editor', payload: { editors: 1, editorList: [editor('Game')] }, state: 'connected', text: 'Unity Editor Game connected' },
    {
      what: 'several, one not named',
      payload: { editors: 3, editorList: [editor('Tools', 'answering', false), editor('Game')] },
      state: 'connected',
      text: 'Unity Editor Game connected (+2 more)',
    },
    { what: 'a refusing editor', payload: { editors: 1, editorList: [editor('Game', 'refused')] }, state: 'refused', text: 'Unity Editor Game refused this plugin' },
    {
      what: 'a switched-off editor',
      payload: { editors: 1, editorList: [editor('Game', 'switched-off')] },
      state: 'switched-off',
      text: 'Unity Editor Game does not answer keys',
    },
    {
      what: 'the active editor switched off, another answering',
      payload: { editors: 2, editorList: [editor('Tools', 'answering', false), editor('Game', 'switched-off')] },
      state: 'switched-off',
      text: 'Unity Editor Game does not answer keys (+1 more)',
    },
    {
      what: 'a key naming its project: that editor, whatever the focus',
      settings: { project: 'Tools' },
      payload: { editors: 2, editorList: [editor('Tools', 'refused', false), editor('Game')] },
      state: 'refused',
      text: 'Unity Editor Tools refused this plugin (+1 more)',
    },
    {
      what: 'a key naming a project no connected editor has',
      settings: { project: 'Tools' },
      payload: { editors: 1, editorList: [editor('Game')] },
      state: 'project-missing',
      text: 'No Unity Editor of project Tools connected',
    },
    {
      // The unnamed one may be that project's editor: the plugin then acts as before.
      what: 'a key naming a project, an editor not named',
      settings: { project: 'Tools' },
      payload: { editors: 2, editorList: [editor('Game')] },
      state: 'unnamed',
      text: '2 Unity Editors connected.',
    },
    { what: 'a name with markup', payload: { editors: 1, editorList: [editor(MARKUP)] }, state: 'connected', text: 'Unity Editor ' + MARKUP + ' connected' },
    { what: 'a list that makes no sense', payload: { editors: 1, editorList: [7, null, { project: 3 }] }, state: 'unnamed', text: 'Unity Editor connected.' },
  ];

  test('each state the plugin reports reads as what fails, the editors\' names as text', async () => {
    for (const c of cases) {
      await withInspector({ kind: 'set-field-property', controller: 'Encoder', settings: c.settings || {}, width: WIDTH }, async ({ app, page, context }) => {
        toInspector(app, context, c.payload, PLUGIN_UUID + '.set-field-property');
        await page.waitForFunction((s) => document.getElementById('status').dataset.state === s, c.state);
        assert.deepEqual(await statusNow(page), { state: c.state, text: c.text, links: c.links || [] }, c.what);
        assert.equal(await page.title(), 'Tessaline', 'markup from an editor ran');
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth);
        assert.equal(overflow, WIDTH, c.what + ': the line sticks out sideways');
        await screenshot(page, 'status-' + c.state);
      });
    }
  });

  test('silence from the plugin for 2 s reads as the plugin not running; a late status still counts', async () => {
    await withInspector({ kind: 'play-mode', settings: {}, width: WIDTH }, async ({ app, page, context }) => {
      assert.equal((await statusNow(page)).state, 'looking');
      await page.waitForFunction(() => document.getElementById('status').dataset.state === 'not-running', null, { timeout: 5000 });
      assert.equal((await statusNow(page)).text, 'Tessaline plugin not running');
      await screenshot(page, 'status-not-running');
      toInspector(app, context, { editors: 1, editorList: [editor('Game')] }, PLUGIN_UUID + '.play-mode');
      await page.waitForFunction(() => document.getElementById('status').dataset.state === 'connected');
    });
  });

  test('the install guide opens through the application, not in the page', async () => {
    await withInspector({ kind: 'play-mode', settings: {}, width: WIDTH }, async ({ app, page, context }) => {
      toInspector(app, context, { editors: 0 }, PLUGIN_UUID + '.play-mode');
      const from = app.messages.length;
      await page.click('#status a');
      const open = await app.nextMessage((m) => m.event === 'openUrl', from);
      assert.deepEqual(open, { event: 'openUrl', payload: { url: GUIDE } });
      assert.match(page.url(), /settings\.html$/);
    });
  });

  test('the Project field offers the names of the editors that named themselves', async () => {
    await withInspector({ kind: 'play-mode', settings: {}, width: WIDTH }, async ({ app, page, context }) => {
      const action = PLUGIN_UUID + '.play-mode';
      toInspector(app, context, { editors: 3, editorList: [editor('Game'), editor('Tools', 'switched-off', false), editor('Game', 'answering', false)] }, action);
      await page.click('#advanced > summary');
      await page.click('.item[data-field="project"] .combo-open');
      const entries = () => page.$$eval('#names-projects [role="option"]', (os) => os.map((o) => o.textContent));
      assert.deepEqual(await entries(), ['Game6000.0.23f1', 'Tools6000.0.23f1']);
      assert.equal(await page.$('.item[data-field="project"] .combo-refresh'), null, 'nothing to ask the editors for');
      let from = app.messages.length;
      await page.click('#names-projects [data-value="Tools"]');
      assert.deepEqual(await nextSave(app, context, from), { project: 'Tools' });
      // The status follows the key's editor.
      assert.equal((await statusNow(page)).text, 'Unity Editor Tools does not answer keys (+2 more)');
      await screenshot(page, 'play-mode-project');
      // No project is no member: the editor used last.
      from = app.messages.length;
      await page.fill('#project', '');
      assert.deepEqual(await nextSave(app, context, from), {});
      // No editor, no names; none were asked for.
      toInspector(app, context, { editors: 0 }, action);
      await page.click('.item[data-field="project"] .combo-open');
      assert.deepEqual(await entries(), []);
      assert.deepEqual(app.messages.filter((m) => m.event === 'sendToPlugin'), []);
    });
  });
});

describe('press outcomes', () => {
  const action = PLUGIN_UUID + '.set-field-property';
  const settings = { target: 'Directional Lihgt', component: 'Light', member: 'intensity', type: 'float', value: '1.0', steps: '0.1' };
  const outcome = (o) => ({ outcome: { ok: false, reason: '', field: '', editor: 'Game', ...o } });
  const note = (field) => '.item[data-field="' + field + '"] .note';

  // Where each failed press shows: under the field it names when the page shows that
  // field, else in the line under the hint.
  const cases = [
    { o: { field: 'target', reason: 'no object "Directional Lihgt" in the loaded scenes' }, at: 'target' },
    { o: { field: 'value', reason: '"1.0x" is not a float' }, at: 'value' },
    { o: { field: 'member', reason: MARKUP }, at: 'member' },
    { o: { field: 'project', reason: 'this editor is not Tools' }, at: 'project', folded: true },
    { o: { field: '', reason: 'this editor does not answer keys (Preferences > Tessaline)' }, at: '' },
    { o: { field: 'menu', reason: 'named a field this kind has not' }, at: '' },
    { o: { field: 'steps"]', reason: 'a field name that is no selector' }, at: '' },
    { o: { field: 'target', reason: '' }, at: 'target', says: 'The editor did not carry out the last press.' },
    // With more than one editor, the reason says which.
    { o: { field: 'component', reason: 'no component Light' }, editors: 2, at: 'component', says: 'Game: no component Light' },
  ];

  test('a failed press shows its reason, as text, under the field it names', async () => {
    for (const c of cases) {
      await withInspector({ kind: 'set-field-property', controller: 'Encoder', settings, width: WIDTH }, async ({ app, page, context }) => {
        const names = c.editors === 2 ? [editor('Game'), editor('Tools', 'answering', false)] : [editor('Game')];
        toInspector(app, context, { editors: names.length, editorList: names }, action);
        toInspector(app, context, outcome(c.o), action);
        const where = c.at === '' ? '#outcome' : note(c.at);
        const says = c.says || c.o.reason;
        await page.waitForFunction(([w, s]) => document.querySelector(w).textContent === s, [where, says]);
        assert.equal(await page.isVisible(where), true, JSON.stringify(c.o));
        assert.equal(await page.$$eval('form img', (is) => is.length), 0, 'markup from an editor ran');
        if (c.at !== '') {
          assert.equal(await page.$eval('.item[data-field="' + c.at + '"]', (i) => i.classList.contains('error')), true);
          assert.equal(await page.isVisible('#outcome'), false);
        }
        if (c.folded) assert.equal(await page.$eval('#advanced', (d) => d.open), true, 'Advanced opens to show it');
        if (c.at === 'target') await screenshot(page, 'set-field-property-outcome');
      });
    }
  });

  test('the reason stays until a press succeeds or the settings change, and the field\'s own note comes back', async () => {
    await withInspector({ kind: 'set-field-property', controller: 'Encoder', settings: { ...settings, value: 'abc' }, width: WIDTH }, async ({ app, page, context }) => {
      const failed = outcome({ field: 'value', reason: 'no member intensity' });
      const own = 'Not a decimal number, so a turn cannot step it.';
      const shows = async (text, what) => {
        await page.waitForFunction(([w, s]) => document.querySelector(w).textContent === s, [note('value'), text], { timeout: 3000 }).catch(() => {});
        assert.equal(await page.textContent(note('value')), text, what);
      };
      toInspector(app, context, { editors: 1, editorList: [editor('Game')] }, action);
      await shows(own);
      const steps = [
        { what: 'a failed press', send: failed, shows: 'no member intensity' },
        { what: 'an outcome that is not one', send: { outcome: { ok: 'yes' } }, shows: 'no member intensity' },
        // The application echoing the same settings is no change.
        { what: 'the same settings again', send: { settings: { dial: true, ...settings, value: 'abc' } }, shows: 'no member intensity' },
        { what: 'a press that worked', send: { outcome: { ok: true, reason: '', field: '', editor: 'Game' } }, shows: own },
        { what: 'a failed press', send: failed, shows: 'no member intensity' },
        { what: 'new settings', send: { settings: { ...settings, value: 'abcd' } }, shows: own },
        { what: 'a failed press', send: failed, shows: 'no member intensity' },
        { what: 'the user typing', type: 'abc', shows: own },
      ];
      for (const s of steps) {
        if (s.type) await page.fill('#value', s.type);
        else if (s.send.settings) app.send({ event: 'didReceiveSettings', action, context, payload: { settings: s.send.settings } });
        else toInspector(app, context, s.send, action);
        // A status round trip tells when the page has handled what was sent.
        toInspector(app, context, { editors: 1, editorList: [editor('G' + steps.indexOf(s))] }, action);
        await page.waitForFunction((p) => document.getElementById('status').textContent.includes(p), 'G' + steps.indexOf(s));
        await shows(s.shows, s.what);
      }
    });
  });

  test('on a kind without fields, the reason shows under the hint', async () => {
    await withInspector({ kind: 'play-mode', settings: {}, width: WIDTH }, async ({ app, page, context }) => {
      toInspector(app, context, { editors: 1, editorList: [editor('Game', 'switched-off')] }, PLUGIN_UUID + '.play-mode');
      toInspector(app, context, outcome({ reason: 'this editor does not answer keys (Preferences > Tessaline)' }), PLUGIN_UUID + '.play-mode');
      await page.waitForFunction(() => document.getElementById('outcome').textContent !== '');
      await screenshot(page, 'play-mode-outcome');
      await fillAdvanced(page, 'id', 'x');
      assert.equal(await page.isVisible('#outcome'), false);
    });
  });
});
