// The peer of the load benchmark: the same relay work as the plugin, written
// the way a plugin on Elgato's Node SDK does it, on the `ws` package. It parses
// every Stream Deck event, keeps the action instances by context, writes the
// editor message for a key press, and turns the editor's setTitle / setImage /
// setValue / setState into Stream Deck commands found by the key's settings.
// Nothing more: no logging, no validation, so it is a lower bound for such a
// plugin rather than a caricature of one.
//
// Usage: node node_peer.js -port P -pluginUUID U -registerEvent E -info I
'use strict';

const { WebSocket, WebSocketServer } = require('ws');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i]] = process.argv[i + 1];

const PREFIX = 'com.velmora.tessaline.';
const actions = new Map(); // context -> { name, context, settings, state }
const devices = {};

const server = new WebSocketServer({ host: '127.0.0.1', port: 2245 });
const editors = new Set();

function toEditors(action, context, settings, state) {
  if (editors.size === 0) return false;
  const text = JSON.stringify({ action, context, settings, state });
  for (const editor of editors) editor.send(text);
  return true;
}

function findBySettings(groupId, id) {
  for (const action of actions.values()) {
    const s = action.settings;
    const sid = s.id === undefined ? null : s.id;
    const sgroup = s['group-id'] === undefined ? null : s['group-id'];
    if ((sid === id || (sid === null && !id)) && (sgroup === groupId || (sgroup === null && !groupId))) return action;
  }
  return undefined;
}

const sd = new WebSocket('ws://127.0.0.1:' + args['-port']);

function command(event, context, payload) {
  sd.send(JSON.stringify(payload === undefined ? { event, context } : { event, context, payload }));
}

server.on('connection', (editor) => {
  editors.add(editor);
  toEditors('open-socket', null, null, 0);
  editor.on('close', () => editors.delete(editor));
  editor.on('message', (data) => {
    const message = JSON.parse(data.toString());
    const p = message.payload;
    switch (message.event) {
      case 'setTitle': {
        const a = findBySettings(p['group-id'], p.id);
        if (a) command('setTitle', a.context, { title: p.title });
        break;
      }
      case 'setImage': {
        const a = findBySettings(p['group-id'], p.id);
        if (a) command('setImage', a.context, { image: p.image });
        break;
      }
      case 'setValue': {
        const a = findBySettings(p['group-id'], p.id);
        if (a) {
          a.settings.value = p.value;
          command('setSettings', a.context, a.settings);
        }
        break;
      }
      case 'setState': {
        const a = actions.get(message.context);
        if (a) {
          command('setState', a.context, { state: p.state });
          a.state = p.state;
        }
        break;
      }
      case 'getDevices':
        toEditors('connected-devices', null, devices, 0);
        break;
      default:
        break;
    }
  });
});

sd.on('open', () => sd.send(JSON.stringify({ event: args['-registerEvent'], uuid: args['-pluginUUID'] })));
sd.on('message', (data) => {
  const e = JSON.parse(data.toString());
  const p = e.payload;
  switch (e.event) {
    case 'deviceDidConnect':
      if (!(e.device in devices)) devices[e.device] = e.deviceInfo;
      break;
    case 'willAppear':
      if (!actions.has(e.context) && typeof e.action === 'string' && e.action.startsWith(PREFIX)) {
        actions.set(e.context, { name: e.action.slice(PREFIX.length), context: e.context, settings: p.settings, state: p.state });
      }
      break;
    case 'willDisappear':
      actions.delete(e.context);
      break;
    case 'didReceiveSettings': {
      const a = actions.get(e.context);
      if (a) a.settings = p.settings;
      break;
    }
    case 'keyDown':
    case 'dialDown':
    case 'touchTap': {
      const a = actions.get(e.context);
      if (!a) break;
      a.state = p.state === undefined ? 0 : p.state;
      if (!toEditors(a.name, a.context, a.settings, a.state)) command('showAlert', a.context);
      break;
    }
    case 'keyUp':
    case 'dialUp': {
      const a = actions.get(e.context);
      if (a) a.state = p.state === undefined ? 0 : p.state;
      break;
    }
    default:
      break;
  }
});
sd.on('error', (err) => console.error(err.message));
sd.on('close', () => process.exit(0));
