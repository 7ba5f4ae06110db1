// The property inspector driven in headless Chromium against a fake application.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { KINDS, PLUGIN_UUID, launchBrowser, openInspector, screenshot } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Opens an inspector, runs `body`, and always closes page and socket.
async function withInspector(options, body) {
  const session = await openInspector(browser, options);
  try {
    await body(session);
    assert.deepEqual(session.errors, [], 'the page raised errors');
  } finally {
    await session.page.close();
    await session.app.stop();
  }
}

// Waits for the next setSettings after the messages seen so far and checks its frame.
async function nextSave(app, context, from) {
  const msg = await app.nextMessage((m) => m.event === 'setSettings', from);
  assert.deepEqual(Object.keys(msg), ['event', 'context', 'payload']);
  assert.equal(msg.context, context);
  return msg.payload;
}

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

describe('current settings', () => {
  // Which fields each kind offers follows from which members the process reads for it.
  const expected = {
    'invoke-method': ['type', 'value', 'dial', 'group-id', 'id'],
    'set-field-property': ['type', 'value', 'dial', 'group-id', 'id'],
    'play-mode': ['group-id', 'id'],
    'pause-mode': ['group-id', 'id'],
    'execute-menu': ['dial', 'group-id', 'id'],
    'dial-invoke': ['value', 'steps', 'dial', 'group-id', 'id'],
    scripted: ['dial', 'group-id', 'id'],
  };

  const sample = {
    'invoke-method': { type: 'float', value: '1.50', dial: true, 'group-id': 'camera', id: 'fov', method: 'SetFov' },
    'set-field-property': { type: 'int', value: '3.0', 'group-id': 'light', id: 'count', field: 'Light.count' },
    'play-mode': { 'group-id': 'editor', id: 'play' },
    'pause-mode': { 'group-id': 'editor', id: 'pause', value: 'carried' },
    'execute-menu': { menu: 'File/Save Project', 'group-id': 'menus', id: 'save' },
    'dial-invoke': { value: '10', steps: '0.25', dial: false, 'group-id': 'anim', id: 'speed' },
    scripted: { script: 'Assets/Editor/Rebuild.cs', args: { clean: true, jobs: 4 }, 'group-id': 'build', id: '1' },
  };

  for (const kind of KINDS) {
    test(kind + ': shows its fields and the stored values, and a screenshot is taken', async () => {
      const settings = sample[kind];
      await withInspector({ kind, settings }, async ({ page }) => {
        assert.deepEqual(await visibleFields(page), expected[kind]);
        for (const field of expected[kind]) {
          if (field === 'dial') {
            assert.equal(await page.isChecked('#dial'), settings.dial === true, 'dial');
          } else if (field === 'type') {
            assert.equal(await page.inputValue('#type'), settings.type ?? '', 'type');
          } else {
            assert.equal(await page.inputValue('#' + field), settings[field] ?? '', field);
          }
        }
        const rest = Object.entries(settings)
          .filter(([k]) => !expected[kind].includes(k))
          .map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]);
        assert.deepEqual(await extras(page), rest);
        await screenshot(page, kind);
      });
    });
  }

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
      await withInspector({ kind: 'dial-invoke', settings }, async ({ page }) => {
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
    await withInspector({ kind: 'invoke-method', settings }, async ({ app, page, context }) => {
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
          act: () => page.fill('#group-id', 'tools'),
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

  test('dial-invoke edits its step', async () => {
    await withInspector({ kind: 'dial-invoke', settings: { value: '10' } }, async ({ app, page, context }) => {
      const from = app.messages.length;
      await page.fill('#steps', '0.25');
      assert.deepEqual(await nextSave(app, context, from), { value: '10', steps: '0.25' });
    });
  });

  test('the further-settings list adds, renames, edits and removes members', async () => {
    const settings = { 'group-id': 'g', count: 3, menu: 'File/Save' };
    await withInspector({ kind: 'execute-menu', settings }, async ({ app, page, context }) => {
      const row = (n) => page.locator('#extras .extra').nth(n);
      const save = async (act) => {
        const from = app.messages.length;
        await act();
        return Object.entries(await nextSave(app, context, from));
      };

      // A JSON-valued member stays JSON: editing "3" to "4" stores the number 4.
      assert.deepEqual(await save(() => row(0).locator('.extra-value').fill('4')), [
        ['group-id', 'g'],
        ['count', 4],
        ['menu', 'File/Save'],
      ]);
      // Renaming keeps the member where it was.
      assert.deepEqual(await save(() => row(1).locator('.extra-name').fill('item')), [
        ['group-id', 'g'],
        ['count', 4],
        ['item', 'File/Save'],
      ]);
      // A new row is stored once it has a name, as text.
      await page.click('#add-extra');
      await row(2).locator('.extra-value').fill('later');
      assert.deepEqual(await save(() => row(2).locator('.extra-name').fill('note')), [
        ['group-id', 'g'],
        ['count', 4],
        ['item', 'File/Save'],
        ['note', 'later'],
      ]);
      // Invalid JSON and a name taken by a fixed field save nothing: the next message
      // comes from the valid edit that follows them.
      await row(0).locator('.extra-value').fill('{broken');
      await row(2).locator('.extra-name').fill('id');
      assert.equal(await row(0).locator('.extra-value').evaluate((i) => i.classList.contains('invalid')), true);
      assert.equal(await row(2).locator('.extra-name').evaluate((i) => i.classList.contains('invalid')), true);
      assert.deepEqual(await save(() => row(1).locator('.remove').click()), [
        ['group-id', 'g'],
        ['count', 4],
        ['note', 'later'],
      ]);
      await screenshot(page, 'execute-menu-editing');
    });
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
      await page.fill('#id', 'j');
      assert.deepEqual(Object.entries(await nextSave(app, context, from)), Object.entries({ ...marked, id: 'j' }));
      assert.equal(await page.inputValue('#value'), '1.60');
    });
  });
});
