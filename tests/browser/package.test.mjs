// scripts/package and Elgato's CLI: the manifest's code paths and OS list follow from
// the executables given, the result validates, and the packed file holds the bundle.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { KINDS, PLUGIN_UUID, REPO } from './harness.mjs';

const CLI = path.join(REPO, 'node_modules', '@elgato', 'cli', 'bin', 'streamdeck.mjs');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tessaline-package-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

// Stand-ins carrying only the file header by which the script tells platforms apart;
// made here at run time so that no fake executable ever lands in the repository.
const HEADERS = {
  elf: Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0x02, 0x01, 0x01, 0x00]),
  pe: Buffer.from('MZ\x90\x00\x03\x00\x00\x00', 'latin1'),
  macho: Buffer.from([0xcf, 0xfa, 0xed, 0xfe, 0x07, 0x00, 0x00, 0x01]),
  text: Buffer.from('#!/bin/sh\necho not a binary\n'),
};
function standIn(kind, name) {
  const dir = fs.mkdtempSync(path.join(work, 'exe-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, Buffer.concat([HEADERS[kind], Buffer.from(' stand-in for ' + name)]));
  return file;
}

function run(args) {
  const r = spawnSync(process.execPath, args, { encoding: 'utf8' });
  return { status: r.status, out: r.stdout + r.stderr };
}

function packageInto(out, executables, extra = []) {
  return run([path.join(REPO, 'scripts', 'package'), '-o', out, ...extra, ...executables]);
}

function validate(folder) {
  return run([CLI, 'validate', folder, '--no-update-check']);
}

// Names of the entries of a ZIP file, read from its central directory.
function zipEntries(file) {
  const buf = fs.readFileSync(file);
  const eocd = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(eocd >= 0, 'no end of central directory');
  const count = buf.readUInt16LE(eocd + 10);
  let at = buf.readUInt32LE(eocd + 16);
  const names = [];
  for (let i = 0; i < count; ++i) {
    assert.equal(buf.readUInt32LE(at), 0x02014b50, 'central directory entry');
    const nameLen = buf.readUInt16LE(at + 28);
    const extraLen = buf.readUInt16LE(at + 30);
    const commentLen = buf.readUInt16LE(at + 32);
    names.push(buf.toString('utf8', at + 46, at + 46 + nameLen));
    at += 46 + nameLen + extraLen + commentLen;
  }
  return names;
}

function filesUnder(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? filesUnder(path.join(dir, e.name), prefix + e.name + '/') : [prefix + e.name],
  );
}

describe('the source manifest', () => {
  test('declares the seven actions under the identifiers the process serves', () => {
    const manifest = JSON.parse(fs.readFileSync(path.join(REPO, PLUGIN_UUID + '.sdPlugin', 'manifest.json'), 'utf8'));
    assert.deepEqual(
      manifest.Actions.map((a) => a.UUID),
      KINDS.map((k) => PLUGIN_UUID + '.' + k),
    );
    assert.equal(manifest.UUID, PLUGIN_UUID);
    assert.equal('URL' in manifest, false, 'a top-level URL makes the offline validator fail');
  });
});

describe('scripts/package', () => {
  const cases = [
    {
      name: 'a Linux build alone gives a check-only bundle',
      exes: [['elf', 'tessaline-plugin']],
      os: ['windows'],
      codePath: 'tessaline-plugin',
      win: undefined,
      mac: undefined,
      files: ['tessaline-plugin'],
      checkOnly: true,
    },
    {
      name: 'a Windows build dropped in beside it replaces the Linux one',
      exes: [
        ['elf', 'tessaline-plugin'],
        ['pe', 'tessaline-plugin.exe'],
      ],
      os: ['windows'],
      codePath: 'tessaline-plugin.exe',
      win: 'tessaline-plugin.exe',
      mac: undefined,
      files: ['tessaline-plugin.exe'],
      checkOnly: false,
    },
    {
      name: 'Windows and macOS builds are both carried, recognised by content not name',
      exes: [
        ['macho', 'plugin-arm64'],
        ['pe', 'whatever.bin'],
      ],
      os: ['windows', 'mac'],
      codePath: 'tessaline-plugin.exe',
      win: 'tessaline-plugin.exe',
      mac: 'tessaline-plugin',
      files: ['tessaline-plugin', 'tessaline-plugin.exe'],
      checkOnly: false,
    },
  ];

  for (const c of cases) {
    test(c.name, () => {
      const out = fs.mkdtempSync(path.join(work, 'out-'));
      const r = packageInto(out, c.exes.map(([kind, name]) => standIn(kind, name)), ['--no-pack']);
      assert.equal(r.status, 0, r.out);
      const folder = path.join(out, PLUGIN_UUID + '.sdPlugin');
      const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'manifest.json'), 'utf8'));
      assert.deepEqual(manifest.OS.map((o) => o.Platform), c.os);
      assert.equal(manifest.CodePath, c.codePath);
      assert.equal(manifest.CodePathWin, c.win);
      assert.equal(manifest.CodePathMac, c.mac);
      assert.equal(manifest.Description.includes('Check-only build'), c.checkOnly);
      const executables = fs.readdirSync(folder).filter((f) => f.startsWith('tessaline-plugin')).sort();
      assert.deepEqual(executables, c.files);
      for (const f of executables) {
        assert.equal(fs.statSync(path.join(folder, f)).mode & 0o111, 0o111, f + ' is executable');
      }
      const v = validate(folder);
      assert.equal(v.status, 0, v.out);
      assert.match(v.out, /Validation successful/);
    });
  }

  test('ships only what the manifest uses, and everything it names', () => {
    const out = fs.mkdtempSync(path.join(work, 'out-'));
    const r = packageInto(out, [standIn('pe', 'tessaline-plugin.exe')], ['--no-pack']);
    assert.equal(r.status, 0, r.out);
    const folder = path.join(out, PLUGIN_UUID + '.sdPlugin');
    const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'manifest.json'), 'utf8'));
    const images = [manifest.Icon, manifest.CategoryIcon];
    for (const a of manifest.Actions) {
      images.push(a.Icon, a.Encoder?.Icon, ...a.States.map((s) => s.Image));
    }
    const named = new Set(images.filter(Boolean));
    const files = filesUnder(folder);
    const unused = files.filter(
      (f) =>
        !f.startsWith('pi/') &&
        !/^[a-z]{2}(_[A-Z]{2})?\.json$/.test(f) &&
        !['manifest.json', 'tessaline-plugin.exe'].includes(f) &&
        !named.has(f.replace(/(@2x)?\.(png|svg)$/, '')),
    );
    assert.ok(files.includes('en.json') && files.includes('zh_CN.json'), 'the language files');
    assert.deepEqual(unused, [], 'files the bundle does not use');
    assert.equal(files.includes('images/plugin.svg'), false, 'the plugin icon goes as PNG only');
    const missing = [...named].filter((n) => !files.some((f) => f.replace(/(@2x)?\.(png|svg)$/, '') === n));
    assert.deepEqual(missing, [], 'images the manifest names but the bundle lacks');
    assert.ok(files.includes(manifest.PropertyInspectorPath));
  });

  test('refuses what it cannot place', () => {
    const refusals = [
      { what: 'a file that is no executable', exes: [standIn('text', 'tessaline-plugin')], says: /neither a PE, ELF nor Mach-O/ },
      { what: 'two builds for one platform', exes: [standIn('pe', 'a.exe'), standIn('pe', 'b.exe')], says: /two windows executables/ },
      { what: 'no executable at all', exes: [], says: /no executable given/ },
      { what: 'a missing file', exes: [path.join(work, 'nowhere', 'tessaline-plugin')], says: /cannot read/ },
    ];
    for (const r of refusals) {
      const out = fs.mkdtempSync(path.join(work, 'out-'));
      const result = packageInto(out, r.exes, ['--no-pack']);
      assert.notEqual(result.status, 0, r.what);
      assert.match(result.out, r.says, r.what);
      assert.equal(fs.existsSync(path.join(out, PLUGIN_UUID + '.sdPlugin')), false, r.what + ' left a bundle behind');
    }
  });

  test('packs an installable file holding the whole bundle folder', () => {
    const out = fs.mkdtempSync(path.join(work, 'out-'));
    const r = packageInto(out, [standIn('pe', 'tessaline-plugin.exe')]);
    assert.equal(r.status, 0, r.out);
    const folder = path.join(out, PLUGIN_UUID + '.sdPlugin');
    const entries = zipEntries(path.join(out, PLUGIN_UUID + '.streamDeckPlugin')).filter((n) => !n.endsWith('/'));
    const expected = filesUnder(folder).map((f) => PLUGIN_UUID + '.sdPlugin/' + f);
    assert.deepEqual(entries.sort(), expected.sort());
    assert.ok(entries.includes(PLUGIN_UUID + '.sdPlugin/tessaline-plugin.exe'));

    // Packing again over the earlier file works (the CLI alone would refuse).
    const again = packageInto(out, [standIn('pe', 'tessaline-plugin.exe')]);
    assert.equal(again.status, 0, again.out);
  });
});
