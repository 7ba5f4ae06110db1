// The property inspector driven in headless Chromium against a fake application.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { BUNDLE, PLUGIN_UUID, fillAdvanced, inspectorsInOneBrowser, nextSave, screenshot, toInspector } from './harness.mjs';

const withInspector = inspectorsInOneBrowser();
const EN = JSON.parse(fs.readFileSync(path.join(BUNDLE, 'en.json'), 'utf8')).Localization;

// Visible fixed fields of the page, by the settings member each edits.
async function visibleFields(page) {
  return page.$$eval('.item[data-field]', (items) =>
    items.filter((i) => !i.hidden).map((i) => i.dataset.field),
  );
}

async function extras(page) {
  return page.$$eval('#extras .extra', (rows) =>
    rows.map((r) => [r.querySelector('.extra-name').value, r.querySelector('.extra-value').value]),
  );
}

describe('connection', () => {
  test('registers with the event and context it was given, and loads nothing from outside', async () => {
    await withInspector({ kind: 'scripted', settings: {}, context: 'ABC123' }, async ({ app, requests }) => {
      assert.deepEqual(app.messages[0], { event: 'registerPropertyInspector', uuid: 'ABC123' });
      const outside = requests.filter((u) => !u.startsWith('file:'));
      assert.deepEqual(outside, [], 'the page fetched something outside the bundle');
    });
  });
});

// Sample text for every text field; the table below says which of them a kind saves.
const SAMPLE = {
  menu: 'Assets/Refresh',
  target: 'Rig/Arm',
  component: 'Light',
  method: 'Flash',
  member: 'intensity',
  handler: 'Rebuild',
  value: '2.5',
  steps: '0.5',
  min: '0',
  max: '10',
  project: 'Game',
  'group-id': 'rig',
  id: 'arm',
};
const FOLDED = ['min', 'max', 'project', 'group-id', 'id'];

// Fills every visible field the way a user would and returns the settings last saved.
async function fillAll(page, app, context, fields) {
  let saved;
  for (const field of fields) {
    const from = app.messages.length;
    if (field === 'type') await page.selectOption('#type', 'float');
    else if (field === 'dial') {
      if (await page.isChecked('#dial')) continue;
      await page.check('#dial');
    } else if (FOLDED.includes(field)) await fillAdvanced(page, field, SAMPLE[field]);
    else await page.fill('#' + field, SAMPLE[field]);
    saved = await nextSave(app, context, from);
  }
  return saved;
}

describe('fields of each kind', () => {
  const ALL = { target: 'Rig/Arm', component: 'Light', project: 'Game', 'group-id': 'rig', id: 'arm' };
  const BOUNDS = { steps: '0.5', min: '0', max: '10' };
  const TAIL = ['project', 'group-id', 'id'];
  const cases = [
    {
      kind: 'invoke-method',
      controller: 'Keypad',
      fields: ['target', 'component', 'method', 'type', 'value', ...TAIL],
      saved: { ...ALL, method: 'Flash', type: 'float', value: '2.5' },
    },
    {
      kind: 'invoke-method',
      controller: 'Encoder',
      fields: ['target', 'component', 'method', 'type', 'value', 'steps', 'dial', 'min', 'max', ...TAIL],
      saved: { ...ALL, method: 'Flash', type: 'float', value: '2.5', dial: true, ...BOUNDS },
    },
    {
      kind: 'set-field-property',
      controller: 'Keypad',
      fields: ['target', 'component', 'member', 'type', 'value', ...TAIL],
      saved: { ...ALL, member: 'intensity', type: 'float', value: '2.5' },
    },
    {
      kind: 'set-field-property',
      controller: 'Encoder',
      // A new Set Field or Property on a dial sends its turns: the page writes "dial" at once.
      fields: ['target', 'component', 'member', 'type', 'value', 'steps', 'dial', 'min', 'max', ...TAIL],
      saved: { dial: true, ...ALL, member: 'intensity', type: 'float', value: '2.5', ...BOUNDS },
    },
    { kind: 'play-mode', controller: 'Keypad', fields: TAIL, saved: { project: 'Game', 'group-id': 'rig', id: 'arm' } },
    { kind: 'pause-mode', controller: 'Keypad', fields: TAIL, saved: { project: 'Game', 'group-id': 'rig', id: 'arm' } },
    {
      kind: 'execute-menu',
      controller: 'Keypad',
      fields: ['menu', ...TAIL],
      saved: { menu: 'Assets/Refresh', project: 'Game', 'group-id': 'rig', id: 'arm' },
    },
    {
      kind: 'execute-menu',
      controller: 'Encoder',
      fields: ['menu', 'dial', ...TAIL],
      saved: { menu: 'Assets/Refresh', dial: true, project: 'Game', 'group-id': 'rig', id: 'arm' },
    },
    {
      kind: 'dial-invoke',
      controller: 'Keypad',
      fields: ['target', 'component', 'method', 'value', ...TAIL],
      saved: { ...ALL, method: 'Flash', value: '2.5' },
    },
    {
      // A new Dial Invoke on a dial sends its turns: the page writes "dial" at once.
      kind: 'dial-invoke',
      controller: 'Encoder',
      fields: ['target', 'component', 'method', 'value', 'steps', 'dial', 'min', 'max', ...TAIL],
      saved: { dial: true, ...ALL, method: 'Flash', value: '2.5', ...BOUNDS },
    },
    {
      kind: 'scripted',
      controller: 'Keypad',
      fields: ['handler', ...TAIL],
      saved: { handler: 'Rebuild', project: 'Game', 'group-id': 'rig', id: 'arm' },
    },
    {
      kind: 'scripted',
      controller: 'Encoder',
      fields: ['handler', 'dial', ...TAIL],
      saved: { handler: 'Rebuild', dial: true, project: 'Game', 'group-id': 'rig', id: 'arm' },
    },
  ];

  for (const c of cases) {
    test(c.kind + ' on a ' + (c.controller === 'Keypad' ? 'key' : 'dial') + ': its fields, each with a note, save its members', async () => {
      await withInspector({ kind: c.kind, controller: c.controller, settings: {}, width: 350 }, async ({ app, page, context }) => {
        assert.deepEqual(await visibleFields(page), c.fields);
        // A text field says what it takes in its placeholder; the line under a field is
        // only for what is wrong, and nothing is wrong on an empty page (a dial member's
        // missing value type waits for the plugin to say who is connected).
        const placeholders = await page.$$eval('.item[data-field]:not([hidden]) input.control', (is) => is.map((i) => [i.id, i.placeholder]));
        assert.deepEqual(placeholders.filter(([, p]) => p.trim() === ''), [], 'a field that does not say what it takes');
        const notes = await page.$$eval('.item[data-field]:not([hidden]) .note', (ps) => ps.map((p) => p.textContent).filter((n) => n !== ''));
        assert.deepEqual(notes, []);
        assert.notEqual((await page.textContent('#hint')).trim(), '', 'the kind says what it does');
        const saved = await fillAll(page, app, context, c.fields);
        assert.deepEqual(saved, c.saved);
        await screenshot(page, c.kind + '-' + c.controller.toLowerCase());
        if (c.controller === 'Encoder') {
          // The touch strip shows "value" only where the kind has one; else the slot stays empty.
          const manifest = JSON.parse(fs.readFileSync(path.join(BUNDLE, 'manifest.json'), 'utf8'));
          const layout = manifest.Actions.find((a) => a.UUID === PLUGIN_UUID + '.' + c.kind).Encoder.layout;
          assert.equal(['$A1', '$B1', '$B2'].includes(layout), c.fields.includes('value'), 'touch-strip layout ' + layout);
        }
      });
    });
  }

  test('dial fields hidden on a key: their members are carried, not offered as more settings', async () => {
    const settings = { dial: true, steps: '0.25', value: '1', 'group-id': 'g' };
    await withInspector({ kind: 'dial-invoke', controller: 'Keypad', settings }, async ({ app, page, context }) => {
      assert.equal(await page.isVisible('#dial'), false);
      assert.equal(await page.isVisible('#steps'), false);
      assert.deepEqual(await extras(page), [], 'a hidden field is no extra');
      const from = app.messages.length;
      await fillAdvanced(page, 'id', 'x');
      assert.deepEqual(Object.entries(await nextSave(app, context, from)), Object.entries({ ...settings, id: 'x' }));
    });
  });

  test('a dial setting a member says that it needs a value type until one is chosen, unless the editor reports it', async () => {
    // Only an editor that names itself reports the member's type to the plugin.
    const unnamed = { editors: 1 };
    const named = { editors: 1, editorList: [{ project: 'Game', unity: '6000.0.23f1', keys: 'answering', active: true }] };
    const cases = [
      { kind: 'set-field-property', controller: 'Encoder', settings: {}, status: unnamed, warns: true },
      { kind: 'set-field-property', controller: 'Encoder', settings: { type: 'text' }, status: unnamed, warns: true },
      { kind: 'set-field-property', controller: 'Encoder', settings: {}, status: { editors: 0 }, warns: true },
      { kind: 'set-field-property', controller: 'Encoder', settings: {}, status: named, warns: false },
      { kind: 'set-field-property', controller: 'Keypad', settings: {}, status: unnamed, warns: false },
      { kind: 'invoke-method', controller: 'Encoder', settings: {}, status: unnamed, warns: false },
    ];
    for (const c of cases) {
      await withInspector({ kind: c.kind, controller: c.controller, settings: c.settings }, async ({ app, page, context }) => {
        toInspector(app, context, c.status, PLUGIN_UUID + '.' + c.kind);
        await page.waitForFunction((n) => document.getElementById('status').dataset.editors === n, String(c.status.editors));
        const warns = () => page.$eval('.item[data-field="type"]', (i) => i.classList.contains('warn'));
        assert.equal(await warns(), c.warns, JSON.stringify(c));
        if (!c.warns) return;
        // Said in the field's own line: the choice "None" (a stored type the page does not
        // know reads as not steppable), the reason as its tooltip, no line beneath.
        const shows = () => page.$eval('#type', (s) => ({ choice: s.selectedOptions[0].textContent, title: s.title }));
        const choice = c.settings.type === undefined ? EN['type.none.required'] : EN['type.foreign'].replace('{type}', c.settings.type);
        assert.deepEqual(await shows(), { choice, title: EN['warn.type-required'] });
        assert.equal(await page.isVisible('.item[data-field="type"] .note'), false);
        await page.selectOption('#type', 'int');
        assert.equal(await warns(), false, 'still warns once a type is chosen');
        await page.selectOption('#type', '');
        assert.equal(await warns(), true, 'a type cleared again');
        await page.selectOption('#type', 'float');
        assert.deepEqual(await page.$eval('#type', (s) => [s.options[0].textContent, s.title]), [EN['type.none'], '']);
      });
    }
  });

  test('a Dial Invoke or Set Field or Property with "dial" already stored keeps it, and one on a key gets none', async () => {
    for (const c of [
      { kind: 'dial-invoke', controller: 'Encoder', settings: { dial: false }, checked: false },
      { kind: 'dial-invoke', controller: 'Keypad', settings: {}, checked: false },
      { kind: 'set-field-property', controller: 'Encoder', settings: { dial: false }, checked: false },
      { kind: 'set-field-property', controller: 'Keypad', settings: {}, checked: false },
      // Other kinds' turns stay off until asked for.
      { kind: 'invoke-method', controller: 'Encoder', settings: {}, checked: false },
    ]) {
      await withInspector({ kind: c.kind, controller: c.controller, settings: c.settings }, async ({ app, page, context }) => {
        const from = app.messages.length;
        await fillAdvanced(page, 'id', 'k');
        assert.deepEqual(await nextSave(app, context, from), { ...c.settings, id: 'k' });
        assert.equal(await page.isChecked('#dial'), c.checked);
      });
    }
  });

  test('Step, Min and Max say what turns will do with them', async () => {
    const line = (page, f) => page.$eval('.item[data-field="' + f + '"]', (i) => [i.querySelector('.note').textContent, i.classList.contains('error') ? 'error' : i.classList.contains('warn') ? 'warn' : '']);
    const cases = [
      { settings: { min: '0', max: '1' }, notes: { min: ['', ''], max: ['', ''] } },
      { settings: { min: 0, max: 10 }, notes: { min: ['', ''], max: ['', ''] } },
      { settings: { min: '-1.5' }, notes: { min: [EN['warn.bounds-pair'], 'warn'], max: ['', ''] } },
      { settings: { max: '5' }, notes: { min: ['', ''], max: [EN['warn.bounds-pair'], 'warn'] } },
      { settings: { min: '5', max: '1' }, notes: { min: ['', ''], max: [EN['warn.bounds-order'], 'warn'] } },
      { settings: { min: 'low', max: '1' }, notes: { min: [EN['error.bound'], 'error'], max: ['', ''] } },
      { settings: { min: '1', max: '' }, notes: { min: ['', ''], max: [EN['error.bound'], 'error'] } },
      { settings: { steps: '1/2' }, notes: { steps: [EN['error.steps'], 'error'] } },
    ];
    for (const c of cases) {
      for (const kind of ['set-field-property', 'invoke-method', 'dial-invoke']) {
        await withInspector({ kind, controller: 'Encoder', settings: { type: 'float', value: '1', ...c.settings } }, async ({ page }) => {
          for (const [f, want] of Object.entries(c.notes)) assert.deepEqual(await line(page, f), want, kind + ' ' + JSON.stringify(c.settings) + ' ' + f);
          if ('min' in c.settings || 'max' in c.settings) assert.equal(await page.$eval('#advanced', (d) => d.open), true);
        });
      }
    }
  });

  test('an empty Step falls back to the value type\'s, which its placeholder names; Min and Max empty are none', async () => {
    await withInspector({ kind: 'set-field-property', controller: 'Encoder', settings: { dial: true, steps: '0.5', min: '0' } }, async ({ app, page, context }) => {
      const placeholder = () => page.getAttribute('#steps', 'placeholder');
      assert.equal(await placeholder(), EN['note.steps.typed']);
      const typed = app.messages.length;
      for (const [type, key] of [['int', 'note.steps.int'], ['float', 'note.steps.float'], ['', 'note.steps.typed']]) {
        await page.selectOption('#type', type);
        assert.equal(await placeholder(), EN[key]);
      }
      // The save of the last choice may still be on its way: it is not the one looked for below.
      await app.nextMessage((m) => m.event === 'setSettings' && !('type' in m.payload), typed);
      let from = app.messages.length;
      await page.fill('#steps', '');
      assert.deepEqual(await nextSave(app, context, from), { dial: true, min: '0' });
      from = app.messages.length;
      await page.fill('#min', '');
      assert.deepEqual(await nextSave(app, context, from), { dial: true });
    });
    // Dial Invoke has no step of its own: what is typed stays, and an empty one is marked.
    await withInspector({ kind: 'dial-invoke', controller: 'Encoder', settings: { dial: true, steps: '0.5' } }, async ({ app, page, context }) => {
      const from = app.messages.length;
      await page.fill('#steps', '');
      assert.deepEqual(await nextSave(app, context, from), { dial: true, steps: '' });
      assert.equal(await page.textContent('.item[data-field="steps"] .note'), EN['error.steps']);
    });
  });

  test('the dial box shows what the process will do with the stored value', async () => {
    // The process counts every value as true except null, false, 0, "", [] and {}.
    const cases = [
      { dial: true, checked: true },
      { dial: false, checked: false },
      { dial: 'false', checked: true },
      { dial: '0', checked: true },
      { dial: 0, checked: false },
      { dial: 1, checked: true },
      { dial: '', checked: false },
      { dial: [], checked: false },
      { dial: {}, checked: false },
      { dial: null, checked: false },
      { checked: false },
    ];
    for (const c of cases) {
      const settings = 'dial' in c ? { dial: c.dial } : {};
      await withInspector({ kind: 'invoke-method', controller: 'Encoder', settings }, async ({ page }) => {
        assert.equal(await page.isChecked('#dial'), c.checked, 'dial ' + JSON.stringify(c.dial));
      });
    }
  });

  test('an unknown type stays selected as it is and values a dial cannot step are marked', async () => {
    await withInspector({ kind: 'set-field-property', settings: { type: 'string', value: 'x' } }, async ({ page }) => {
      assert.match(await page.$eval('#type', (s) => s.selectedOptions[0].textContent), /^string/);
      assert.equal(await page.$eval('#value', (i) => i.classList.contains('invalid')), false);
    });
    await withInspector({ kind: 'invoke-method', settings: { type: 'int', value: '3.0' } }, async ({ page }) => {
      assert.equal(await page.$eval('#value', (i) => i.classList.contains('invalid')), true);
      await screenshot(page, 'invoke-method-unsteppable');
    });
  });

  test('a bool value is shown as a checkbox reading it as the dial step does', async () => {
    const cases = [
      { value: 'True', checked: true },
      { value: 'yes', checked: true },
      { value: 't', checked: true },
      { value: ' true', checked: false },
      { value: 'False', checked: false },
    ];
    for (const c of cases) {
      await withInspector({ kind: 'invoke-method', settings: { type: 'bool', value: c.value } }, async ({ page }) => {
        assert.equal(await page.isVisible('#value'), false);
        assert.equal(await page.isChecked('#value-bool'), c.checked, JSON.stringify(c.value));
        if (c === cases[0]) await screenshot(page, 'invoke-method-bool');
      });
    }
  });
});

describe('edits', () => {
  test('every edit sends the whole settings, unknown members kept in place', async () => {
    const settings = { method: 'Step', type: 'int', value: '7', nested: { a: [1, 2] }, 'group-id': 'g', id: 'i' };
    await withInspector({ kind: 'invoke-method', controller: 'Encoder', settings }, async ({ app, page, context }) => {
      const steps = [
        {
          what: 'value',
          act: () => page.fill('#value', '12'),
          want: { method: 'Step', type: 'int', value: '12', nested: { a: [1, 2] }, 'group-id': 'g', id: 'i' },
        },
        {
          what: 'type',
          act: () => page.selectOption('#type', 'float'),
          want: { method: 'Step', type: 'float', value: '12', nested: { a: [1, 2] }, 'group-id': 'g', id: 'i' },
        },
        {
          what: 'dial on, stored as a JSON boolean',
          act: () => page.check('#dial'),
          want: { method: 'Step', type: 'float', value: '12', nested: { a: [1, 2] }, 'group-id': 'g', id: 'i', dial: true },
        },
        {
          what: 'dial off',
          act: () => page.uncheck('#dial'),
          want: { method: 'Step', type: 'float', value: '12', nested: { a: [1, 2] }, 'group-id': 'g', id: 'i', dial: false },
        },
        {
          what: 'group id',
          act: () => fillAdvanced(page, 'group-id', 'tools'),
          want: { method: 'Step', type: 'float', value: '12', nested: { a: [1, 2] }, 'group-id': 'tools', id: 'i', dial: false },
        },
        {
          what: 'type none removes the member',
          act: () => page.selectOption('#type', ''),
          want: { method: 'Step', value: '12', nested: { a: [1, 2] }, 'group-id': 'tools', id: 'i', dial: false },
        },
      ];
      for (const s of steps) {
        const from = app.messages.length;
        await s.act();
        const payload = await nextSave(app, context, from);
        assert.deepEqual(Object.entries(payload), Object.entries(s.want), s.what);
      }
    });
  });

  test('the bool checkbox writes the texts the dial step writes', async () => {
    await withInspector({ kind: 'set-field-property', settings: { type: 'bool', value: 'False' } }, async ({ app, page, context }) => {
      let from = app.messages.length;
      await page.check('#value-bool');
      assert.deepEqual(await nextSave(app, context, from), { type: 'bool', value: 'True' });
      from = app.messages.length;
      await page.uncheck('#value-bool');
      assert.deepEqual(await nextSave(app, context, from), { type: 'bool', value: 'False' });
    });
  });

  test('the further-settings list edits values in place, keeps JSON as JSON and removes members', async () => {
    const settings = { 'group-id': 'g', count: 3, label: 'Save' };
    await withInspector({ kind: 'execute-menu', settings }, async ({ app, page, context }) => {
      const row = (n) => page.locator('#extras .extra').nth(n);
      const save = async (act) => {
        const from = app.messages.length;
        await act();
        return Object.entries(await nextSave(app, context, from));
      };
      assert.deepEqual(await extras(page), [
        ['count', '3'],
        ['label', 'Save'],
      ]);
      // A JSON-valued member stays JSON: editing "3" to "4" stores the number 4.
      assert.deepEqual(await save(() => row(0).locator('.extra-value').fill('4')), [
        ['group-id', 'g'],
        ['count', 4],
        ['label', 'Save'],
      ]);
      // Invalid JSON saves nothing: the next message comes from the removal after it.
      await row(0).locator('.extra-value').fill('{broken');
      assert.equal(await row(0).locator('.extra-value').evaluate((i) => i.classList.contains('invalid')), true);
      assert.deepEqual(await save(() => row(1).locator('.remove').click()), [
        ['group-id', 'g'],
        ['count', 4],
      ]);
      await screenshot(page, 'execute-menu-editing');
    });
  });

  // Each case types into the list as a user would, then sets ID as a marker: every
  // save before the marker's is one the sequence caused.
  test('a name is saved only once it is finished and accepted', async () => {
    const start = { menu: 'File/Save', note: 'n', other: 'o' };
    const cases = [
      {
        what: 'a new name, typed and left',
        steps: [['add'], ['type', 2, 'label'], ['press', 2, 'Tab']],
        saves: [{ ...start, label: '' }],
      },
      {
        what: 'a new name finished with Enter',
        steps: [['add'], ['type', 2, 'label'], ['press', 2, 'Enter']],
        saves: [{ ...start, label: '' }],
      },
      { what: 'the name of a field of this kind', steps: [['add'], ['type', 2, 'id'], ['press', 2, 'Tab']], saves: [] },
      { what: 'the name of a dial field, on a key', steps: [['add'], ['type', 2, 'dial'], ['press', 2, 'Tab']], saves: [] },
      { what: 'a name another member has', steps: [['add'], ['type', 2, 'other'], ['press', 2, 'Tab']], saves: [] },
      {
        what: 'a refused name corrected',
        steps: [['add'], ['type', 2, 'id'], ['press', 2, 'Tab'], ['type', 2, 'x'], ['press', 2, 'Tab']],
        saves: [{ ...start, idx: '' }],
      },
      {
        what: 'a name typed, erased and typed anew',
        steps: [['add'], ['type', 2, 'ab'], ['press', 2, 'Backspace'], ['press', 2, 'Backspace'], ['type', 2, 'cd'], ['press', 2, 'Tab']],
        saves: [{ ...start, cd: '' }],
      },
      {
        what: 'a value typed before the name',
        steps: [['add'], ['value', 2, 'v1'], ['type', 2, 'k'], ['press', 2, 'Tab']],
        saves: [{ ...start, k: 'v1' }],
      },
      {
        what: 'the name of a field of another kind',
        steps: [['add'], ['type', 2, 'target'], ['press', 2, 'Tab']],
        saves: [{ ...start, target: '' }],
      },
      {
        what: 'a stored member renamed, in place',
        steps: [['type', 0, 's'], ['press', 0, 'Tab']],
        saves: [{ menu: 'File/Save', notes: 'n', other: 'o' }],
      },
      { what: 'a stored member renamed to a taken name', steps: [['clear', 0], ['type', 0, 'other'], ['press', 0, 'Tab']], saves: [] },
      { what: 'a stored member renamed to nothing', steps: [['clear', 0], ['press', 0, 'Tab']], saves: [] },
      {
        what: 'a stored member renamed to a refused name, then its value edited',
        steps: [['clear', 0], ['type', 0, 'id'], ['press', 0, 'Tab'], ['value', 0, '2']],
        saves: [{ ...start, note: 'n2' }],
      },
    ];
    for (const c of cases) {
      await withInspector({ kind: 'execute-menu', settings: { ...start } }, async ({ app, page, context }) => {
        const row = (n) => page.locator('#extras .extra').nth(n);
        const from = app.messages.length;
        for (const [what, n, text] of c.steps) {
          if (what === 'add') await page.click('#add-extra');
          else if (what === 'type') {
            await row(n).locator('.extra-name').press('End');
            await row(n).locator('.extra-name').pressSequentially(text);
          }
          else if (what === 'press') await row(n).locator('.extra-name').press(text);
          else if (what === 'clear') await row(n).locator('.extra-name').fill('');
          else if (what === 'value') {
            await row(n).locator('.extra-value').focus();
            await row(n).locator('.extra-value').press('End');
            await row(n).locator('.extra-value').pressSequentially(text);
          }
        }
        await fillAdvanced(page, 'id', 'end');
        const marker = await app.nextMessage((m) => m.event === 'setSettings' && m.payload.id === 'end', from);
        const saves = app.messages
          .slice(from, app.messages.indexOf(marker))
          .filter((m) => m.event === 'setSettings')
          .map((m) => m.payload);
        assert.deepEqual(saves.map((p) => Object.entries(p)), c.saves.map((p) => Object.entries(p)), c.what);
        const { id, ...rest } = marker.payload;
        assert.deepEqual(Object.entries(rest), Object.entries(c.saves.length ? c.saves[c.saves.length - 1] : start), c.what + ': kept');
      });
    }
  });
});

describe('didReceiveSettings', () => {
  test('refreshes the page, and later edits build on the new settings', async () => {
    const settings = { type: 'float', value: '1.50', 'group-id': 'g', id: 'i', extra: 'x' };
    await withInspector({ kind: 'invoke-method', settings }, async ({ app, page, context }) => {
      // A dial turn in the plugin changes "value"; the application forwards the settings.
      const turned = { type: 'float', value: '1.60', 'group-id': 'g', id: 'i', extra: 'y', added: 5 };
      app.send({
        event: 'didReceiveSettings',
        action: PLUGIN_UUID + '.invoke-method',
        context,
        device: 'DEVICE-1',
        payload: { settings: turned, coordinates: { column: 0, row: 0 }, isInMultiAction: false },
      });
      await page.waitForFunction(() => document.getElementById('value').value === '1.60');
      assert.deepEqual(await extras(page), [
        ['extra', 'y'],
        ['added', '5'],
      ]);

      // Settings for another action's inspector leave this page alone. The page takes
      // messages in order, so once the marker that follows shows, the other was handled.
      app.send({
        event: 'didReceiveSettings',
        action: PLUGIN_UUID + '.invoke-method',
        context: 'SOMEONE-ELSE',
        payload: { settings: { value: 'wrong' } },
      });
      const marked = { ...turned, extra: 'z' };
      app.send({ event: 'didReceiveSettings', action: PLUGIN_UUID + '.invoke-method', context, payload: { settings: marked } });
      await page.waitForFunction(() => document.querySelector('#extras .extra-value').value === 'z');
      const from = app.messages.length;
      await fillAdvanced(page, 'id', 'j');
      assert.deepEqual(Object.entries(await nextSave(app, context, from)), Object.entries({ ...marked, id: 'j' }));
      assert.equal(await page.inputValue('#value'), '1.60');
    });
  });
});
