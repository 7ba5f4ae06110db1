// Writes the inspector pictures shown in docs/installing.md: each kind at the
// application's 350 px, filled in as a user might, with one editor connected. Run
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
    settings: { target: 'Directional Light', component: 'Light', member: 'intensity', type: 'float', value: '1.0', dial: true },
  },
  {
    kind: 'dial-invoke',
    controller: 'Encoder',
    settings: { target: 'Rig/Arm', component: 'ArmController', method: 'SetAngle', value: '45', steps: '2.5', dial: true },
  },
  { kind: 'scripted', controller: 'Keypad', settings: { handler: 'RebuildLighting', 'group-id': 'build', id: 'lights' } },
  { kind: 'play-mode', controller: 'Keypad', settings: { 'group-id': 'editor', id: 'play' } },
  { kind: 'pause-mode', controller: 'Keypad', settings: {} },
];

const out = path.resolve(process.argv[2] || path.join(REPO, 'docs', 'inspector'));
fs.mkdirSync(out, { recursive: true });
const browser = await launchBrowser();
try {
  for (const s of SHOWN) {
    const { app, page, context } = await openInspector(browser, { ...s, width: 350, height: 100 });
    toInspector(app, context, { editors: 1 }, 'com.velmora.tessaline.' + s.kind);
    await page.waitForFunction(() => document.getElementById('status').dataset.editors === '1');
    const file = path.join(out, s.kind + '.png');
    await page.screenshot({ path: file, fullPage: true });
    console.log(file, requests(app).length, 'name requests');
    await page.close();
    await app.stop();
  }
} finally {
  await browser.close();
}
