// The name lists and the connection status, with the fake application playing the
// plugin's part: it receives the page's requests and hands it the editors' answers.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  PLUGIN_UUID,
  fillAdvanced,
  inspectorsInOneBrowser,
  nextSave,
  offered,
  requests,
  screenshot,
  toInspector,
} from './harness.mjs';

const withInspector = inspectorsInOneBrowser();

// The request for `list` with the highest serial, once one has been sent at or after `from`.
async function requestFor(app, list, from = 0) {
  await app.until(() => requests(app, from).some((p) => p.list === list), 'a request for ' + list);
  const all = requests(app, from).filter((p) => p.list === list);
  return all[all.length - 1];
}

function answer(app, context, req, names, action) {
  toInspector(app, context, { list: req.list, serial: req.serial, names }, action);
}

async function waitOffered(page, list, expected) {
  try {
    await page.waitForFunction(
      ([l, e]) => JSON.stringify(Array.from(document.querySelectorAll('#names-' + l + ' [role="option"]'), (o) => o.dataset.value)) === e,
      [list, JSON.stringify(expected)],
      { timeout: 10000 },
    );
  } catch {
    assert.deepEqual(await offered(page, list), expected, list);
  }
}

describe('name lists', () => {
  // What each kind asks for when it opens on a dial with an object and component set,
  // and the field each answer lands in.
  const scope = { target: 'Rig/Arm', component: 'Light' };
  const FIXTURE = { objects: ['Rig/Arm', 'Rig/Arm/Hand'], components: ['Light', 'LightProbeGroup'] };
  const cases = [
    {
      kind: 'invoke-method',
      asks: [
        { list: 'objects' },
        { list: 'components', target: 'Rig/Arm' },
        { list: 'methods', target: 'Rig/Arm', component: 'Light' },
      ],
    },
    {
      kind: 'set-field-property',
      asks: [
        { list: 'objects' },
        { list: 'components', target: 'Rig/Arm' },
        { list: 'members', target: 'Rig/Arm', component: 'Light' },
      ],
    },
    {
      kind: 'dial-invoke',
      asks: [
        { list: 'objects' },
        { list: 'components', target: 'Rig/Arm' },
        { list: 'methods', target: 'Rig/Arm', component: 'Light' },
      ],
    },
    { kind: 'execute-menu', asks: [{ list: 'menus' }] },
    { kind: 'scripted', asks: [{ list: 'handlers' }] },
    { kind: 'play-mode', asks: [] },
    { kind: 'pause-mode', asks: [] },
  ];

  for (const c of cases) {
    test(c.kind + ': asks for its lists and offers the names the editor answers', async () => {
      const action = PLUGIN_UUID + '.' + c.kind;
      await withInspector({ kind: c.kind, controller: 'Encoder', settings: { ...scope }, width: 350 }, async ({ app, page, context }) => {
        toInspector(app, context, { editors: 1 }, action);
        // Setting ID afterwards marks the end of what the page sent on opening.
        await fillAdvanced(page, 'id', 'end');
        const marker = await app.nextMessage((m) => m.event === 'setSettings' && m.payload.id === 'end');
        const sent = app.messages.slice(0, app.messages.indexOf(marker)).filter((m) => m.event === 'sendToPlugin');
        for (const m of sent) {
          assert.deepEqual(Object.keys(m), ['event', 'action', 'context', 'payload']);
          assert.equal(m.action, action);
          assert.equal(m.context, context);
        }
        const payloads = sent.map((m) => m.payload);
        assert.deepEqual(
          payloads.map(({ serial, ...rest }) => rest),
          c.asks.map((a) => ({ request: 'names', ...a, kind: c.kind })),
        );
        // Serials tell the requests apart.
        assert.equal(new Set(payloads.map((p) => p.serial)).size, payloads.length);
        assert.ok(payloads.every((p) => Number.isInteger(p.serial)));
        // A field offers the names containing what it holds, so the object and component
        // answers contain the names set above.
        const names = (list) => FIXTURE[list] || [list + ' one', list + ' two'];
        for (const p of payloads) answer(app, context, p, names(p.list), action);
        for (const p of payloads) await waitOffered(page, p.list, names(p.list));
        if (payloads.length > 0) await screenshot(page, c.kind + '-names');
      });
    });
  }

  test('answers to one request from two editors are merged; answers to older requests are dropped', async () => {
    await withInspector({ kind: 'invoke-method', settings: {} }, async ({ app, page, context }) => {
      toInspector(app, context, { editors: 2 });
      const first = await requestFor(app, 'objects');
      answer(app, context, first, ['Main Camera', 'Rig/Arm']);
      answer(app, context, first, ['Rig/Arm', 'Directional Light', 7, '']);
      await waitOffered(page, 'objects', ['Main Camera', 'Rig/Arm', 'Directional Light']);

      // An editor leaves: the page asks again, and only the new round counts.
      const from = app.messages.length;
      toInspector(app, context, { editors: 1 });
      const second = await requestFor(app, 'objects', from);
      assert.ok(second.serial > first.serial);
      answer(app, context, second, ['Main Camera']);
      answer(app, context, first, ['Stale']);
      // Answers for another inspector, or not a list at all, change nothing.
      app.send({ action: PLUGIN_UUID + '.invoke-method', event: 'sendToPropertyInspector', context: 'OTHER', payload: { list: 'objects', serial: second.serial, names: ['Elsewhere'] } });
      toInspector(app, context, { list: 'objects', serial: second.serial, names: 'Rig/Arm' });
      answer(app, context, second, ['Rig/Arm']);
      await waitOffered(page, 'objects', ['Main Camera', 'Rig/Arm']);
    });
  });

  test('a long list offers every name, narrowed to those holding what is typed', async () => {
    const names = Array.from({ length: 2000 }, (_, i) => 'Level/Obj' + String(i).padStart(4, '0'));
    await withInspector({ kind: 'invoke-method', settings: {} }, async ({ app, page, context }) => {
      answer(app, context, await requestFor(app, 'objects'), names);
      await waitOffered(page, 'objects', names);
      const cases = [
        { typed: 'obj19', offered: names.slice(1900, 2000) },
        { typed: 'Obj199', offered: names.slice(1990, 2000) },
        { typed: 'LEVEL/OBJ0999', offered: ['Level/Obj0999'] },
        { typed: 'Camera', offered: [] },
        { typed: '', offered: names },
      ];
      for (const c of cases) {
        await page.fill('#target', c.typed);
        await waitOffered(page, 'objects', c.offered);
      }
    });
  });

  test('a name that is not listed can still be typed, and narrows the lists under it', async () => {
    await withInspector({ kind: 'set-field-property', settings: {} }, async ({ app, page, context }) => {
      answer(app, context, await requestFor(app, 'objects'), ['Main Camera']);
      await waitOffered(page, 'objects', ['Main Camera']);

      let from = app.messages.length;
      await page.fill('#target', 'Spawned/Enemy');
      assert.deepEqual(await nextSave(app, context, from), { target: 'Spawned/Enemy' });
      // Once the typing settles, the object's components and members are asked for.
      const components = await requestFor(app, 'components', from);
      const members = await requestFor(app, 'members', from);
      assert.deepEqual(components, { request: 'names', list: 'components', serial: components.serial, target: 'Spawned/Enemy', kind: 'set-field-property' });
      assert.deepEqual(members, { request: 'names', list: 'members', serial: members.serial, target: 'Spawned/Enemy', component: '', kind: 'set-field-property' });
      answer(app, context, components, ['Transform', 'EnemyBrain']);
      await waitOffered(page, 'components', ['Transform', 'EnemyBrain']);

      // Leaving the component field asks at once for that component's members.
      from = app.messages.length;
      await page.fill('#component', 'EnemyBrain');
      await page.press('#component', 'Tab');
      const narrowed = await requestFor(app, 'members', from);
      assert.deepEqual(
        { target: narrowed.target, component: narrowed.component },
        { target: 'Spawned/Enemy', component: 'EnemyBrain' },
      );
      answer(app, context, members, ['old']);
      answer(app, context, narrowed, ['speed', 'aggression']);
      await waitOffered(page, 'members', ['speed', 'aggression']);
      from = app.messages.length;
      await page.fill('#member', 'notListed');
      assert.deepEqual(await nextSave(app, context, from), { target: 'Spawned/Enemy', component: 'EnemyBrain', member: 'notListed' });
    });
  });
});

describe('connection status', () => {
  test('follows the editor count the plugin reports, emptying or refreshing the lists', async () => {
    await withInspector({ kind: 'execute-menu', settings: {}, width: 350 }, async ({ app, page, context }) => {
      const status = () => page.$eval('#status', (p) => ({ text: p.textContent, editors: p.dataset.editors }));
      assert.match((await status()).text, /Looking for the Unity Editor/);
      let last = await requestFor(app, 'menus');
      const opened = last;
      answer(app, context, opened, ['Assets/Refresh', 'Edit/Play']);
      await waitOffered(page, 'menus', ['Assets/Refresh', 'Edit/Play']);

      // Each step: what the plugin says, what the line then reads, and whether the page
      // asks for the names again (an editor came or went) or empties the lists.
      const steps = [
        { payload: { editors: 1 }, text: /^Unity Editor connected/, editors: '1', asks: false, offered: ['Assets/Refresh', 'Edit/Play'] },
        { payload: { editors: 2 }, text: /^2 Unity Editors connected/, editors: '2', asks: true },
        { payload: { editors: 'two' }, text: /^2 Unity Editors connected/, editors: '2', asks: false },
        { payload: { editors: -1 }, text: /^2 Unity Editors connected/, editors: '2', asks: false },
        { payload: { editors: 0 }, text: /^No Unity Editor connected/, editors: '0', asks: false, offered: [] },
        { payload: { editors: 1 }, text: /^Unity Editor connected/, editors: '1', asks: true },
      ];
      for (const s of steps) {
        const from = app.messages.length;
        toInspector(app, context, s.payload, PLUGIN_UUID + '.execute-menu');
        await page.waitForFunction((e) => document.getElementById('status').dataset.editors === e, s.editors);
        // A list is asked for at most once a second: a refresh may wait for its turn.
        if (s.asks) await requestFor(app, 'menus', from);
        // The marker edit shows whether a request went out before it.
        await fillAdvanced(page, 'id', 'mark' + from);
        const marker = await app.nextMessage((m) => m.event === 'setSettings' && m.payload.id === 'mark' + from, from);
        const asked = app.messages
          .slice(from, app.messages.indexOf(marker))
          .filter((m) => m.event === 'sendToPlugin')
          .map((m) => m.payload);
        assert.deepEqual(asked.map((p) => p.list), s.asks ? ['menus'] : [], JSON.stringify(s.payload));
        const now = await status();
        assert.match(now.text, s.text);
        if (s.offered) assert.deepEqual(await offered(page, 'menus'), s.offered);
        if (s.asks) {
          last = asked[0];
          answer(app, context, asked[0], ['File/Save']);
          await waitOffered(page, 'menus', ['File/Save']);
        }
        if (s.editors === '0') {
          // An answer still on its way from the editor that left is no longer wanted.
          answer(app, context, last, ['Late/Item']);
          // Messages reach the page in order: once these settings show, the answer was handled.
          app.send({ event: 'didReceiveSettings', action: PLUGIN_UUID + '.execute-menu', context, payload: { settings: { id: 'sync' } } });
          await page.waitForFunction(() => document.getElementById('id').value === 'sync');
          assert.deepEqual(await offered(page, 'menus'), []);
          // Without an editor typing works as before.
          const before = app.messages.length;
          await page.fill('#menu', 'Tools/Bake');
          assert.equal((await nextSave(app, context, before)).menu, 'Tools/Bake');
          await screenshot(page, 'execute-menu-no-editor');
          await page.fill('#menu', '');
        }
      }
    });
  });
});

describe('request pace', () => {
  // Each request reaches every editor: however the plugin's counts flap, the page asks
  // for each list at most once a second and at most 8 times a second in all, and the
  // last change still gets its answer.
  function sent(app) {
    return app.messages
      .map((m, i) => ({ m, at: app.arrivals[i] }))
      .filter(({ m }) => m.event === 'sendToPlugin')
      .map(({ m, at }) => ({ list: m.payload.list, serial: m.payload.serial, at }));
  }

  function assertPaced(all) {
    const byList = {};
    for (const r of all) (byList[r.list] ||= []).push(r.at);
    // Arrival times jitter a little around the page's own clock.
    for (const [list, times] of Object.entries(byList)) {
      for (let i = 1; i < times.length; i++) assert.ok(times[i] - times[i - 1] >= 900, list + ' asked twice within ' + (times[i] - times[i - 1]) + ' ms');
    }
    for (const r of all) {
      const within = all.filter((o) => o.at >= r.at && o.at - r.at < 900).length;
      assert.ok(within <= 8, within + ' requests within a second');
    }
  }

  test('editor counts flapping 300 times make a few requests, the last one answered', async () => {
    const settings = { target: 'Rig/Arm', component: 'Light' };
    await withInspector({ kind: 'invoke-method', settings, width: 350 }, async ({ app, page, context }) => {
      await requestFor(app, 'methods');
      const start = Date.now();
      let end = start;
      for (let i = 0; i < 300; i++) {
        toInspector(app, context, { editors: 1 + (i % 2) });
        end = Date.now();
        if (i % 20 === 19) await new Promise((r) => setTimeout(r, 100));
      }
      await page.waitForFunction(() => document.getElementById('status').dataset.editors === '2');
      // The last count differs from the one before: every list is asked for once more,
      // after it, within a second.
      await new Promise((r) => setTimeout(r, 1500));
      const flood = end - start;
      for (const list of ['objects', 'components', 'methods']) {
        assert.ok(sent(app).filter((r) => r.list === list).pop().at >= end, list + ' not asked for after the last change');
      }
      const all = sent(app);
      assertPaced(all);
      assert.ok(all.length <= 3 * (Math.ceil(flood / 1000) + 2), all.length + ' requests in ' + flood + ' ms');
      const last = all.filter((r) => r.list === 'objects').pop();
      answer(app, context, { list: 'objects', serial: last.serial }, ['Main Camera']);
      await waitOffered(page, 'objects', ['Main Camera']);
    });
  });

  test('a refresh pressed ten times in a row asks now and once more a second later', async () => {
    await withInspector({ kind: 'execute-menu', settings: {}, width: 350 }, async ({ app, page }) => {
      await requestFor(app, 'menus');
      await new Promise((r) => setTimeout(r, 1000));
      const from = app.messages.length;
      for (let i = 0; i < 10; i++) await page.click('.item[data-field="menu"] .combo-refresh');
      await app.until(() => requests(app, from).length >= 2, 'the second request');
      await new Promise((r) => setTimeout(r, 1200));
      assert.deepEqual(requests(app, from).map((p) => p.list), ['menus', 'menus']);
      assertPaced(sent(app));
    });
  });
});
