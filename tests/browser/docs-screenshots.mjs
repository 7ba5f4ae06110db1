// Writes the inspector pictures shown in docs/installing.md: each kind at the
// application's 350 px, filled in as a user might, with one editor connected, and a
// picker opened, two languages, a failed press and no editor besides. Run
// by hand after changing the page:
//
//   node tests/browser/docs-screenshots.mjs [OUTDIR]     (default docs/inspector)
import fs from 'node:fs';
import path from 'node:path';
import { REPO, launchBrowser, openInspector, requests, toInspector } from './harness.mjs';

const SHOWN = [
  { kind: 'execute-menu', controller: 'Encoder', settings: { menu: 'Assets/Refresh', dial: false, 'group-id': 'tools', id: 'refresh' } },
  {
    kind: 'invoke-method',
    controller: 'Keypad',
    settings: { target: 'Main Camera', component: 'CameraShake', method: 'Shake', type: 'float', value: '0.5' },
  },
  {
    kind: 'set-field-property',
    controller: 'Encoder',
    settings: { target: 'Directional Light', component: 'Light', member: 'intensity', type: 'float', value: '1.0', steps: '0.1', dial: true },
  },
  {
    kind: 'dial-invoke',
    controller: 'Encoder',
    settings: { target: 'Rig/Arm', component: 'ArmController', method: 'SetAngle', value: '45', steps: '2.5', dial: true },
  },
  { kind: 'scripted', controller: 'Keypad', settings: { handler: 'RebuildLighting', 'group-id': 'build', id: 'lights' } },
  { kind: 'play-mode', controller: 'Keypad', settings: { 'group-id': 'editor', id: 'play' } },
  { kind: 'pause-mode', controller: 'Keypad', settings: {} },
  {
    name: 'member-picker',
    kind: 'set-field-property',
    controller: 'Keypad',
    settings: { target: 'Environment/Lamp Post/Spot Light', component: 'Light', member: 'intensity', type: 'float', value: '2' },
    answers: {
      members: {
        names: ['intensity', 'range', 'spotAngle', 'color', 'enabled', 'shadowStrength'],
        details: [{ type: 'float' }, { type: 'float' }, { type: 'float' }, { type: 'Color' }, { type: 'bool' }, { type: 'float' }],
      },
    },
    open: 'member',
    height: 330,
  },
  {
    name: 'set-field-property-de',
    language: 'de',
    kind: 'set-field-property',
    controller: 'Encoder',
    settings: { target: 'Directional Light', component: 'Light', member: 'intensity', type: 'float', value: '1.0', steps: '0.1', dial: true },
  },
  {
    name: 'set-field-property-outcome',
    kind: 'set-field-property',
    controller: 'Encoder',
    settings: { target: 'Directional Lihgt', component: 'Light', member: 'intensity', type: 'float', value: '1.0', dial: true },
    outcome: { ok: false, reason: 'no object "Directional Lihgt" in the loaded scenes', field: 'target', editor: 'Game' },
  },
  { name: 'no-editor', kind: 'execute-menu', controller: 'Keypad', settings: { menu: 'Assets/Refresh' }, status: { editors: 0 } },
  {
    name: 'invoke-method-fr',
    language: 'fr',
    kind: 'invoke-method',
    controller: 'Keypad',
    settings: { target: 'Main Camera', component: 'CameraShake', method: 'Shake', type: 'float', value: '0.5' },
  },
];

const out = path.resolve(process.argv[2] || path.join(REPO, 'docs', 'inspector'));
fs.mkdirSync(out, { recursive: true });
const browser = await launchBrowser();
try {
  for (const s of SHOWN) {
    const { app, page, context } = await openInspector(browser, { ...s, width: 350, height: s.height || 100 });
    const action = 'com.velmora.tessaline.' + s.kind;
    const status = s.status || { editors: 1, editorList: [{ project: 'Game', unity: '6000.0.23f1', keys: 'answering', active: true }] };
    toInspector(app, context, status, action);
    await page.waitForFunction((n) => document.getElementById('status').dataset.editors === n, String(status.editors));
    if (s.outcome) {
      toInspector(app, context, { outcome: s.outcome }, action);
      await page.waitForFunction(() => document.querySelector('.item.error') !== null);
    }
    for (const [list, answer] of Object.entries(s.answers || {})) {
      await app.until(() => requests(app).some((p) => p.list === list), 'a request for ' + list);
      const asked = requests(app).filter((p) => p.list === list).pop();
      toInspector(app, context, { list, serial: asked.serial, ...answer }, action);
      await page.waitForFunction((l) => document.querySelector('#names-' + l + ' [role="option"]') !== null, list);
    }
    if (s.open) await page.click('.item[data-field="' + s.open + '"] .combo-open');
    const file = path.join(out, (s.name || s.kind) + '.png');
    await page.screenshot({ path: file, fullPage: true });
    console.log(file, requests(app).length, 'name requests');
    await page.close();
    await app.stop();
  }
} finally {
  await browser.close();
}
