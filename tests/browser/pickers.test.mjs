// The name pickers at the application's 350 px: the object, component and member (or
// method) cascade filled from the fake plugin socket, their refresh buttons, the types
// an answer may carry, filtering, long paths, several editors and the editor's selection.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PLUGIN_UUID, inspectorsInOneBrowser, nextSave, offered, requests, screenshot, toInspector } from './harness.mjs';

const withInspector = inspectorsInOneBrowser();
const WIDTH = 350;

// The newest request for `list` sent at or after `from`.
async function requestFor(app, list, from = 0) {
  await app.until(() => requests(app, from).some((p) => p.list === list), 'a request for ' + list);
  return requests(app, from).filter((p) => p.list === list).pop();
}

function answer(app, context, req, extra) {
  toInspector(app, context, { list: req.list, serial: req.serial, ...extra });
}

// The entries of a list as they read in full (their tooltips), once they read `expected`.
async function entriesRead(page, list, expected) {
  const read = () => page.$$eval('#names-' + list + ' [role="option"]', (os) => os.map((o) => o.title));
  try {
    await page.waitForFunction(
      ([l, e]) => JSON.stringify(Array.from(document.querySelectorAll('#names-' + l + ' [role="option"]'), (o) => o.title)) === e,
      [list, JSON.stringify(expected)],
      { timeout: 10000 },
    );
  } catch {
    assert.deepEqual(await read(), expected, list);
  }
}

async function pick(page, field, name) {
  await page.click('.item[data-field="' + field + '"] .combo-open');
  await page.click('.item[data-field="' + field + '"] [role="option"][data-value="' + name + '"]');
}

describe('pickers', () => {
  test('object, component and member cascade; a member of a known type sets the value type', async () => {
    await withInspector({ kind: 'set-field-property', controller: 'Encoder', settings: {}, width: WIDTH }, async ({ app, page, context }) => {
      toInspector(app, context, { editors: 1 });
      answer(app, context, await requestFor(app, 'objects'), { names: ['Main Camera', 'Directional Light'] });
      await entriesRead(page, 'objects', ['Main Camera', 'Directional Light']);
      assert.equal(await page.isVisible('#names-objects'), false, 'the list waits to be opened');

      let from = app.messages.length;
      await pick(page, 'target', 'Directional Light');
      assert.deepEqual(await nextSave(app, context, from), { dial: true, target: 'Directional Light' });
      assert.equal(await page.isVisible('#names-objects'), false, 'a choice closes the list');
      const components = await requestFor(app, 'components', from);
      assert.equal(components.target, 'Directional Light');
      answer(app, context, components, { names: ['Transform', 'Light'] });
      await entriesRead(page, 'components', ['Transform', 'Light']);

      from = app.messages.length;
      await pick(page, 'component', 'Light');
      const members = await requestFor(app, 'members', from);
      assert.deepEqual([members.target, members.component], ['Directional Light', 'Light']);
      // Types are optional: an entry without one reads as its bare name.
      answer(app, context, members, {
        names: ['intensity', 'enabled', 'color', 'range'],
        details: [{ type: 'float' }, { type: 'bool' }, { type: 'Color' }],
      });
      await entriesRead(page, 'members', ['float intensity', 'bool enabled', 'Color color', 'range']);
      await page.click('.item[data-field="member"] .combo-open');
      await screenshot(page, 'set-field-property-members');

      from = app.messages.length;
      await page.click('#names-members [data-value="enabled"]');
      assert.deepEqual(await nextSave(app, context, from), {
        dial: true,
        target: 'Directional Light',
        component: 'Light',
        member: 'enabled',
        type: 'bool',
        value: 'False',
      });
      assert.equal(await page.isVisible('#value-bool'), true, 'a bool member shows the checkbox');
      // A type the dial cannot step leaves the value type as it was.
      from = app.messages.length;
      await pick(page, 'member', 'color');
      assert.deepEqual((await nextSave(app, context, from)).type, 'bool');
    });
  });

  test('methods read as Unity writes them, and a parameter type sets the value type', async () => {
    const settings = { target: 'Rig/Arm', component: 'Spinner' };
    await withInspector({ kind: 'invoke-method', controller: 'Keypad', settings, width: WIDTH }, async ({ app, page, context }) => {
      answer(app, context, await requestFor(app, 'methods'), {
        names: ['Spin', 'Reset', 'Nudge'],
        details: [{ returns: 'void', parameter: 'float' }, { returns: 'void' }, null],
      });
      await entriesRead(page, 'methods', ['void Spin(float)', 'void Reset()', 'Nudge']);
      const from = app.messages.length;
      await pick(page, 'method', 'Spin');
      assert.deepEqual(await nextSave(app, context, from), { ...settings, method: 'Spin', type: 'float' });
    });
  });

  test('the list shows every entry when opened; typing filters, and arrows and Enter choose', async () => {
    const names = ['Main Camera', 'Directional Light', 'Rig/Arm', 'Rig/Leg'];
    await withInspector({ kind: 'invoke-method', settings: { target: 'Main Camera' }, width: WIDTH }, async ({ app, page, context }) => {
      answer(app, context, await requestFor(app, 'objects'), { names });
      await page.click('.item[data-field="target"] .combo-open');
      assert.deepEqual(await offered(page, 'objects'), names, 'the choice among its siblings');
      assert.equal(await page.getAttribute('#names-objects [aria-selected="true"]', 'data-value'), 'Main Camera');
      await page.fill('#target', 'rig');
      assert.deepEqual(await offered(page, 'objects'), ['Rig/Arm', 'Rig/Leg']);
      const from = app.messages.length;
      await page.press('#target', 'ArrowDown');
      await page.press('#target', 'ArrowDown');
      await page.press('#target', 'Enter');
      await page.waitForFunction(() => document.getElementById('target').value === 'Rig/Leg');
      assert.equal(await page.isVisible('#names-objects'), false);
      // Reopened, the list shows every entry again, the new choice among them.
      await page.click('.item[data-field="target"] .combo-open');
      assert.deepEqual(await offered(page, 'objects'), names);
      await page.press('#target', 'Escape');
      assert.equal(await page.isVisible('#names-objects'), false);
      const saves = app.messages.slice(from).filter((m) => m.event === 'setSettings');
      assert.equal(saves[saves.length - 1].payload.target, 'Rig/Leg');
    });
  });

  test('each refresh button asks again for its own list, and only the newest answer counts', async () => {
    await withInspector({ kind: 'invoke-method', settings: { target: 'Rig/Arm' }, width: WIDTH }, async ({ app, page, context }) => {
      const cases = [
        { field: 'target', list: 'objects' },
        { field: 'component', list: 'components' },
        { field: 'method', list: 'methods' },
      ];
      const first = {};
      for (const c of cases) first[c.list] = await requestFor(app, c.list);
      for (const c of cases) {
        const from = app.messages.length;
        await page.click('.item[data-field="' + c.field + '"] .combo-refresh');
        const again = await requestFor(app, c.list, from);
        assert.ok(again.serial > first[c.list].serial, c.list);
        assert.deepEqual(requests(app, from).map((p) => p.list), [c.list], 'only that list is asked for');
        answer(app, context, first[c.list], { names: ['old'] });
        answer(app, context, again, { names: ['new'] });
        await entriesRead(page, c.list, ['new']);
      }
    });
  });

  test('a long path shows its end, in the field and in the list', async () => {
    const long = 'Environment/Lamp Post/Spot Light/Volumetric Cone';
    await withInspector({ kind: 'invoke-method', settings: { target: long }, width: WIDTH }, async ({ app, page, context }) => {
      answer(app, context, await requestFor(app, 'objects'), { names: [long, 'Environment/Lamp Post/Spot Light/Lens Flare'] });
      const field = await page.$eval('#target', (i) => ({ left: i.scrollLeft, overflow: i.scrollWidth - i.clientWidth }));
      assert.ok(field.overflow > 0, 'the sample must not fit');
      assert.ok(field.left >= field.overflow - 1, 'the field shows its start: ' + JSON.stringify(field));
      await page.click('.item[data-field="target"] .combo-open');
      const ends = await page.$$eval('#names-objects .entry-name', (spans) =>
        spans.map((s) => {
          const box = s.getBoundingClientRect();
          const text = s.firstChild.getBoundingClientRect();
          return { cut: text.left < box.left, endShown: text.right <= box.right + 1 };
        }),
      );
      assert.deepEqual(ends, [
        { cut: true, endShown: true },
        { cut: true, endShown: true },
      ]);
      await screenshot(page, 'invoke-method-long-path');
    });
  });

  test('with more than one editor answering, each entry says which it came from', async () => {
    const cases = [
      {
        what: 'two editors',
        answers: [
          { names: ['Main Camera', 'Player'], editor: 'Game (Unity 6000.0)' },
          { names: ['Main Camera', 'Boss'], editor: 'Tools (Unity 2021.3)' },
        ],
        read: [
          'Main Camera from Game (Unity 6000.0), Tools (Unity 2021.3)',
          'Player from Game (Unity 6000.0)',
          'Boss from Tools (Unity 2021.3)',
        ],
      },
      { what: 'one editor', answers: [{ names: ['Main Camera'], editor: 'Game' }], read: ['Main Camera'] },
      { what: 'answers without a name', answers: [{ names: ['A'] }, { names: ['B'] }], read: ['A', 'B'] },
    ];
    for (const c of cases) {
      await withInspector({ kind: 'invoke-method', settings: {}, width: WIDTH }, async ({ app, page, context }) => {
        toInspector(app, context, { editors: c.answers.length });
        const req = await requestFor(app, 'objects');
        for (const a of c.answers) answer(app, context, req, a);
        await entriesRead(page, 'objects', c.read);
      });
    }
  });

  test('"Use selected object" fills Object from the editor\'s selection', async () => {
    await withInspector({ kind: 'set-field-property', settings: { target: 'Old' }, width: WIDTH }, async ({ app, page, context }) => {
      let from = app.messages.length;
      await page.click('#use-selection');
      const ask = await requestFor(app, 'selection', from);
      assert.deepEqual(ask, { request: 'names', list: 'selection', serial: ask.serial, kind: 'set-field-property' });
      // Nothing selected: the field stays, and a line says why.
      answer(app, context, ask, { names: [] });
      await page.waitForFunction(() => document.querySelector('.item[data-field="target"] .note').textContent !== '');
      assert.equal(await page.inputValue('#target'), 'Old');

      from = app.messages.length;
      await page.click('#use-selection');
      const again = await requestFor(app, 'selection', from);
      answer(app, context, ask, { names: ['Stale'] });
      answer(app, context, again, { names: ['Rig/Arm'] });
      assert.deepEqual(await nextSave(app, context, from), { target: 'Rig/Arm' });
      assert.equal(await page.textContent('.item[data-field="target"] .note'), '');
      const components = await requestFor(app, 'components', from);
      assert.equal(components.target, 'Rig/Arm');
      assert.equal(PLUGIN_UUID + '.set-field-property', app.messages.filter((m) => m.event === 'sendToPlugin').pop().action);
    });
  });
});
