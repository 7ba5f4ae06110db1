// Property inspector shared by every Tessaline action.
//
// The page shows the fields of the kind it was opened for, in that kind's words, and
// writes exactly the settings members the plugin and the editor package read for it.
// Every other member is offered in a small name/value list and carried unchanged. It
// always sends the whole settings object back, so members it does not show survive an
// edit untouched.
//
// Name fields (object, component, member, method, handler, menu item) offer the names
// the connected editors report; the page asks for them through the plugin, which passes
// the request on to every editor and hands each editor's answer back here. Typing a
// name that is not listed stays allowed: the lists only help.
'use strict';

(function () {
  const PREFIX = 'com.velmora.tessaline.';

  // Members that matter only when the action sits on a dial; hidden on a key.
  const DIAL_ONLY = ['steps', 'dial'];

  const NOTES = {
    menu: 'A menu path, e.g. Assets/Refresh.',
    target: 'A scene object path, e.g. Rig/Arm.',
    component: 'A component type on it, e.g. Camera.',
    method: 'Static: Namespace.Type.Method.',
    member: 'Static: Namespace.Type.Member.',
    handler: 'The name in [TessalineAction("...")].',
    type: 'None: the parameter\'s own type.',
    value: 'Passed to a one-parameter method.',
    'value@dial': 'Passed to the method; a turn steps it.',
    steps: 'Added to Value per tick; turns need it.',
    dial: 'Turns reach the editor, not only presses.',
    'group-id': 'Editor scripts address keys by both IDs.',
    id: 'Unique within its group.',
  };

  // The fields of each kind, in display order, and the notes that differ from NOTES.
  const KINDS = {
    'invoke-method': {
      hint: 'Each press calls the method in the Unity Editor.',
      fields: ['target', 'component', 'method', 'type', 'value', 'dial', 'group-id', 'id'],
      notes: {},
    },
    'set-field-property': {
      hint: 'Each press sets the field or property to Value in the Unity Editor.',
      fields: ['target', 'component', 'member', 'type', 'value', 'dial', 'group-id', 'id'],
      notes: {
        type: 'None: the member\'s own type.',
        value: 'The value to set.',
        'value@dial': 'The value to set; a turn steps it.',
      },
    },
    'play-mode': {
      hint: 'Each press enters or leaves play mode; the key shows whether the editor is playing.',
      fields: ['group-id', 'id'],
      notes: {},
    },
    'pause-mode': {
      hint: 'Each press pauses or resumes play mode; the key shows whether the editor is paused.',
      fields: ['group-id', 'id'],
      notes: {},
    },
    'execute-menu': {
      hint: 'Each press runs the menu item in the Unity Editor.',
      fields: ['menu', 'dial', 'group-id', 'id'],
      notes: { dial: 'Each turn runs the menu item once.' },
    },
    'dial-invoke': {
      hint: 'Each dial turn steps Value and calls the method with it; a press toggles.',
      fields: ['target', 'component', 'method', 'value', 'steps', 'dial', 'group-id', 'id'],
      notes: {
        method: 'Gets the new value after each turn.',
        value: 'The decimal a turn steps.',
        'value@dial': 'The decimal a turn steps and sends.',
      },
    },
    scripted: {
      hint: 'Each press calls the editor script\'s handler with the key\'s settings.',
      fields: ['handler', 'dial', 'group-id', 'id'],
      notes: { dial: 'Each turn reaches the handler.' },
    },
  };
  const UNKNOWN_KIND = { hint: '', fields: ['group-id', 'id'], notes: {} };
  const TYPES = ['int', 'float', 'bool'];
  const FOREIGN = '\u0000foreign';

  // Name lists: which field each feeds, and which other fields narrow it down.
  const LISTS = {
    objects: { field: 'target', scope: [] },
    components: { field: 'component', scope: ['target'] },
    members: { field: 'member', scope: ['target', 'component'] },
    methods: { field: 'method', scope: ['target', 'component'] },
    handlers: { field: 'handler', scope: [] },
    menus: { field: 'menu', scope: [] },
  };
  // The most entries a list offers at once; typing narrows it to the matches.
  const LIST_CAP = 300;
  // Scope typing settles this long before dependent lists are asked for again.
  const SCOPE_DELAY_MS = 300;

  let socket = null;
  let context = null;
  let actionId = null;
  let kindName = '';
  let kind = UNKNOWN_KIND;
  // "Keypad", "Encoder", or null when the application did not say: then nothing is hidden.
  let controller = null;
  let settings = {};
  // Rows of the extras list, in display order: {name, row, nameInput, valueInput, json}.
  // `name` is the member the row stores, '' until a name has been committed.
  let extraRows = [];
  // Per list: the serial asked for last, the serial whose answers `names` holds, the names.
  const lists = {};
  for (const name of Object.keys(LISTS)) lists[name] = { serial: null, filled: null, names: [], seen: new Set() };
  let serial = 0;
  let scopeTimer = null;
  // Editors connected as the plugin last said, null until it has.
  let editors = null;

  const $ = (id) => document.getElementById(id);

  // The plugin process's notion of truth: only null, false, 0, "", [] and {} are false,
  // so the text "false" counts as true. The dial checkbox shows what the process will do.
  function truthy(v) {
    if (v === null || v === undefined || v === false || v === 0 || v === '') return false;
    if (Array.isArray(v)) return v.length > 0;
    if (typeof v === 'object') return Object.keys(v).length > 0;
    return true;
  }

  // What the "bool" dial step reads: exactly these texts, lower-cased, without trimming.
  function str2bool(v) {
    return typeof v === 'string' && ['yes', 'true', 't', '1'].includes(v.toLowerCase());
  }

  const INT_TEXT = /^\s*[+-]?\d+\s*$/;
  const DECIMAL_TEXT = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$/;

  function steppable(v, type) {
    if (typeof v === 'number') return true;
    if (typeof v !== 'string') return false;
    return type === 'int' ? INT_TEXT.test(v) : DECIMAL_TEXT.test(v);
  }

  function asText(v) {
    if (v === undefined || v === null) return '';
    return typeof v === 'string' ? v : JSON.stringify(v);
  }

  function isOpen() {
    return socket !== null && socket.readyState === WebSocket.OPEN;
  }

  function save() {
    if (!isOpen()) return;
    socket.send(JSON.stringify({ event: 'setSettings', context: context, payload: settings }));
  }

  // Writes keep a member where it already is, so the editor sees a stable order.
  function setMember(name, value) {
    settings[name] = value;
    save();
  }

  function deleteMember(name) {
    if (!(name in settings)) return;
    delete settings[name];
    save();
  }

  // Replaces the member `from` by `to` with `value` at the same position.
  function renameMember(from, to, value) {
    const next = {};
    let placed = false;
    for (const [k, v] of Object.entries(settings)) {
      if (k === from) {
        next[to] = value;
        placed = true;
      } else {
        next[k] = v;
      }
    }
    if (!placed) next[to] = value;
    settings = next;
    save();
  }

  function setIfChanged(input, text) {
    if (input.value !== text) input.value = text;
  }

  function onDial() {
    return controller !== 'Keypad';
  }

  function shown(field) {
    return kind.fields.includes(field) && (onDial() || !DIAL_ONLY.includes(field));
  }

  // A kind's own note wins over the shared one, and on a dial a note for dials wins.
  function note(field) {
    const own = kind.notes;
    const dialKey = field + '@dial';
    if (onDial()) {
      if (dialKey in own) return own[dialKey];
      if (!(field in own) && dialKey in NOTES) return NOTES[dialKey];
    }
    return field in own ? own[field] : NOTES[field];
  }

  function setNote(field, text, warn) {
    const item = document.querySelector('.item[data-field="' + field + '"]');
    const p = item.querySelector('.note');
    p.textContent = text;
    item.classList.toggle('warn', Boolean(warn));
  }

  // ---- the fixed fields -------------------------------------------------------------

  function renderType() {
    const select = $('type');
    const type = settings.type;
    for (const opt of Array.from(select.options)) {
      if (opt.dataset.foreign) opt.remove();
    }
    if (type !== undefined && !TYPES.includes(type)) {
      // Keep an unknown type selectable as it is rather than silently replacing it.
      const opt = document.createElement('option');
      opt.value = FOREIGN;
      opt.dataset.foreign = JSON.stringify(type);
      opt.textContent = asText(type) + ' (not steppable)';
      select.appendChild(opt);
      select.value = opt.value;
    } else {
      select.value = type === undefined ? '' : type;
    }
    // Without a type the plugin cannot step a member's value, and the turn fails.
    const required = kindName === 'set-field-property' && onDial() && !TYPES.includes(type);
    setNote('type', required ? 'Required on a dial: turns fail without it.' : note('type'), required);
  }

  function renderValue() {
    const bool = kind.fields.includes('type') && settings.type === 'bool';
    const input = $('value');
    input.hidden = bool;
    $('value-bool-row').hidden = !bool;
    if (bool) {
      $('value-bool').checked = str2bool(settings.value);
      return;
    }
    setIfChanged(input, asText(settings.value));
    let bad = false;
    if (kind.fields.includes('type')) {
      const type = settings.type;
      bad = (type === 'int' || type === 'float') && !steppable(settings.value, type);
    } else if (kind.fields.includes('steps')) {
      // Dial-invoke leaves an empty value alone and steps anything else as a decimal.
      bad = truthy(settings.value) && !steppable(settings.value, 'float');
    }
    input.classList.toggle('invalid', bad);
    input.title = bad ? 'A dial turn cannot step this value' : '';
  }

  function renderSteps() {
    const bad = settings.steps !== undefined && !steppable(settings.steps, 'float');
    $('steps').classList.toggle('invalid', bad);
    $('steps').title = bad ? 'Not a decimal number' : '';
  }

  const TEXT_FIELDS = ['menu', 'target', 'component', 'method', 'member', 'handler', 'steps', 'group-id', 'id'];

  function renderFields() {
    for (const item of document.querySelectorAll('.item[data-field]')) {
      const field = item.dataset.field;
      item.hidden = !shown(field);
      if (field !== 'type') setNote(field, note(field), false);
    }
    for (const field of TEXT_FIELDS) setIfChanged($(field), asText(settings[field]));
    renderType();
    renderValue();
    renderSteps();
    $('dial').checked = truthy(settings.dial);
  }

  function bindFields() {
    $('type').addEventListener('change', (e) => {
      const v = e.target.value;
      const foreign = e.target.selectedOptions[0].dataset.foreign;
      if (foreign !== undefined) setMember('type', JSON.parse(foreign));
      else if (v === '') deleteMember('type');
      else setMember('type', v);
      renderType();
      renderValue();
    });
    $('value').addEventListener('input', (e) => {
      setMember('value', e.target.value);
      renderValue();
    });
    $('value-bool').addEventListener('change', (e) => setMember('value', e.target.checked ? 'True' : 'False'));
    $('steps').addEventListener('input', (e) => {
      setMember('steps', e.target.value);
      renderSteps();
    });
    $('dial').addEventListener('change', (e) => setMember('dial', e.target.checked));
    for (const name of ['menu', 'target', 'component', 'method', 'member', 'handler', 'group-id', 'id']) {
      $(name).addEventListener('input', (e) => {
        setMember(name, e.target.value);
        const list = e.target.dataset.list;
        if (list) renderList(list);
        if (name === 'target' || name === 'component') scopeChanged(false);
      });
    }
    for (const name of ['target', 'component']) $(name).addEventListener('change', () => scopeChanged(true));
  }

  // ---- name lists from the editors ----------------------------------------------------

  function listsOfKind() {
    return Object.keys(LISTS).filter((l) => kind.fields.includes(LISTS[l].field));
  }

  function request(list) {
    const entry = lists[list];
    const scope = LISTS[list].scope.map((f) => [f, asText(settings[f])]);
    // Components of no object are none; asking would only fetch an empty answer.
    if (list === 'components' && scope[0][1] === '') {
      clearList(list);
      entry.serial = null;
      return;
    }
    if (!isOpen()) return;
    entry.serial = ++serial;
    const payload = { request: 'names', list: list, serial: entry.serial };
    for (const [f, v] of scope) payload[f] = v;
    payload.kind = kindName;
    socket.send(JSON.stringify({ event: 'sendToPlugin', action: actionId, context: context, payload: payload }));
  }

  function requestAll() {
    for (const list of listsOfKind()) request(list);
  }

  // The object or component changed: what is listed under it must be asked for again,
  // once typing has settled (or at once when the field is left).
  function scopeChanged(now) {
    clearTimeout(scopeTimer);
    scopeTimer = null;
    const dependents = listsOfKind().filter((l) => LISTS[l].scope.length > 0);
    if (dependents.length === 0) return;
    const run = () => {
      scopeTimer = null;
      for (const list of dependents) {
        const wanted = LISTS[list].scope.map((f) => asText(settings[f])).join('\u0000');
        if (lists[list].scopeKey === wanted && lists[list].serial !== null) continue;
        lists[list].scopeKey = wanted;
        request(list);
      }
    };
    if (now) run();
    else scopeTimer = setTimeout(run, SCOPE_DELAY_MS);
  }

  function clearList(list) {
    const entry = lists[list];
    entry.filled = null;
    entry.names = [];
    entry.seen = new Set();
    renderList(list);
  }

  // Every editor answers on its own; answers to the same request add up, duplicates
  // dropped, and an answer to an older request is stale.
  function takeNames(answer) {
    const entry = lists[answer.list];
    if (!entry || entry.serial === null || answer.serial !== entry.serial || !Array.isArray(answer.names)) return;
    if (entry.filled !== answer.serial) {
      entry.filled = answer.serial;
      entry.names = [];
      entry.seen = new Set();
    }
    for (const name of answer.names) {
      if (typeof name !== 'string' || name === '' || entry.seen.has(name)) continue;
      entry.seen.add(name);
      entry.names.push(name);
    }
    renderList(answer.list);
  }

  // The choices offered: the names containing what the field holds, in the editors'
  // order, at most LIST_CAP of them.
  function renderList(list) {
    const input = $(LISTS[list].field);
    const needle = input.value.toLowerCase();
    const options = [];
    for (const name of lists[list].names) {
      if (needle !== '' && !name.toLowerCase().includes(needle)) continue;
      const opt = document.createElement('option');
      opt.value = name;
      options.push(opt);
      if (options.length === LIST_CAP) break;
    }
    $('names-' + list).replaceChildren(...options);
  }

  function showEditors(n) {
    const before = editors;
    editors = n;
    const status = $('status');
    status.dataset.editors = String(n);
    if (n === 0) status.textContent = 'No Unity Editor connected: type the names.';
    else if (n === 1) status.textContent = 'Unity Editor connected.';
    else status.textContent = n + ' Unity Editors connected.';
    if (n === 0) {
      // A late answer from the editor that just left must not refill a list.
      for (const list of Object.keys(LISTS)) {
        clearList(list);
        lists[list].serial = null;
      }
    } else if (before !== null && before !== n) {
      // An editor came or went: the lists must hold what the editors now connected know.
      requestAll();
    }
  }

  function showUnknownStatus() {
    const status = $('status');
    status.dataset.editors = '';
    status.textContent = 'Looking for the Unity Editor\u2026';
  }

  function fromPlugin(payload) {
    if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return;
    if ('editors' in payload) {
      const n = payload.editors;
      if (Number.isInteger(n) && n >= 0) showEditors(n);
    } else if ('names' in payload) {
      takeNames(payload);
    }
  }

  // ---- further members ----------------------------------------------------------------

  function isExtra(name) {
    return !kind.fields.includes(name);
  }

  function nameProblem(row, name) {
    if (name === '') return 'Give the setting a name';
    if (!isExtra(name)) return shown(name) ? 'This setting has its own field above' : 'This setting has its own field on dials';
    if (extraRows.some((r) => r !== row && r.name === name)) return 'Another setting has this name';
    if (name !== row.name && name in settings) return 'Another setting has this name';
    return '';
  }

  function rowValue(row) {
    if (!row.json) return { ok: true, value: row.valueInput.value };
    try {
      return { ok: true, value: JSON.parse(row.valueInput.value) };
    } catch (err) {
      return { ok: false };
    }
  }

  function showNameProblem(row, problem) {
    row.nameInput.classList.toggle('invalid', problem !== '');
    row.nameInput.title = problem;
  }

  // A name is stored only once the user has finished it (left the field or pressed
  // Enter) and it is accepted, so no half-typed name ever reaches the settings.
  function commitName(row) {
    const next = row.nameInput.value;
    if (next === row.name) {
      showNameProblem(row, '');
      return;
    }
    const problem = nameProblem(row, next);
    showNameProblem(row, problem);
    if (problem) return;
    const v = rowValue(row);
    if (row.name !== '' && row.name in settings) {
      renameMember(row.name, next, v.ok ? v.value : settings[row.name]);
    } else if (v.ok) {
      setMember(next, v.value);
    } else {
      return;
    }
    row.name = next;
  }

  function makeRow(name, value) {
    const row = {
      name: name,
      json: value !== undefined && typeof value !== 'string',
      row: document.createElement('div'),
      nameInput: document.createElement('input'),
      valueInput: document.createElement('input'),
    };
    row.row.className = 'item extra';
    row.nameInput.className = 'extra-name';
    row.nameInput.placeholder = 'name';
    row.nameInput.spellcheck = false;
    row.nameInput.value = name;
    row.valueInput.className = 'extra-value';
    row.valueInput.placeholder = 'value';
    row.valueInput.spellcheck = false;
    row.valueInput.value = asText(value);
    if (row.json) row.valueInput.title = 'JSON value';
    row.row.classList.toggle('json', row.json);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'remove';
    remove.title = 'Remove this setting';
    remove.setAttribute('aria-label', 'Remove ' + (name || 'setting'));
    remove.textContent = '\u00d7';
    row.row.append(row.nameInput, row.valueInput, remove);

    row.nameInput.addEventListener('input', () => {
      const typed = row.nameInput.value;
      showNameProblem(row, typed === row.name ? '' : nameProblem(row, typed));
    });
    row.nameInput.addEventListener('change', () => commitName(row));
    row.nameInput.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') commitName(row);
    });
    row.valueInput.addEventListener('input', () => {
      const v = rowValue(row);
      row.valueInput.classList.toggle('invalid', !v.ok);
      // The value goes under the name already stored; a row without one waits for it.
      if (!v.ok || row.name === '' || !isExtra(row.name)) return;
      setMember(row.name, v.value);
    });
    remove.addEventListener('click', () => {
      extraRows = extraRows.filter((r) => r !== row);
      row.row.remove();
      if (row.name !== '' && isExtra(row.name)) deleteMember(row.name);
    });
    return row;
  }

  function renderExtras() {
    const names = Object.keys(settings).filter(isExtra);
    const stored = extraRows.filter((r) => r.name !== '' && r.name in settings).map((r) => r.name);
    const same = names.length === stored.length && names.every((n, i) => n === stored[i]);
    if (same) {
      // Only the values changed (a dial turn, the editor): update them in place so that
      // a row being typed into keeps its caret.
      for (const row of extraRows) {
        if (row.name === '' || !(row.name in settings)) continue;
        const v = settings[row.name];
        row.json = typeof v !== 'string';
        row.row.classList.toggle('json', row.json);
        setIfChanged(row.valueInput, asText(v));
      }
      return;
    }
    const pending = extraRows.filter((r) => r.name === '' || !(r.name in settings));
    for (const row of pending) row.name = '';
    const box = $('extras');
    box.textContent = '';
    extraRows = names.map((n) => makeRow(n, settings[n])).concat(pending);
    for (const row of extraRows) box.appendChild(row.row);
  }

  function addExtra() {
    const row = makeRow('', undefined);
    extraRows.push(row);
    $('extras').appendChild(row.row);
    row.nameInput.focus();
  }

  // ---- the application link ---------------------------------------------------------

  function show(newSettings) {
    settings = newSettings && typeof newSettings === 'object' && !Array.isArray(newSettings) ? newSettings : {};
    renderFields();
    renderExtras();
    for (const list of Object.keys(LISTS)) renderList(list);
  }

  function useAction(id, newController) {
    const short = typeof id === 'string' && id.startsWith(PREFIX) ? id.slice(PREFIX.length) : '';
    actionId = typeof id === 'string' ? id : null;
    kindName = short in KINDS ? short : '';
    kind = kindName ? KINDS[kindName] : UNKNOWN_KIND;
    if (newController === 'Keypad' || newController === 'Encoder') controller = newController;
    $('hint').textContent = kind.hint;
    $('hint').hidden = !kind.hint;
    document.body.dataset.kind = kindName;
    document.body.dataset.controller = controller || '';
  }

  // A Dial Invoke placed on a dial is meant to send its turns; the plugin reads an
  // absent "dial" as off, so a new one gets it written once.
  function applyDefaults() {
    if (kindName !== 'dial-invoke' || controller !== 'Encoder' || 'dial' in settings) return false;
    settings.dial = true;
    $('dial').checked = true;
    return true;
  }

  function parse(text) {
    try {
      return JSON.parse(text);
    } catch (err) {
      return null;
    }
  }

  function payloadOf(msg) {
    return msg.payload && typeof msg.payload === 'object' ? msg.payload : {};
  }

  // Called by the Stream Deck application once the page has loaded.
  window.connectElgatoStreamDeckSocket = function (port, uuid, registerEvent, info, actionInfo) {
    context = uuid;
    const action = (typeof actionInfo === 'string' ? parse(actionInfo) : actionInfo) || {};
    const payload = payloadOf(action);
    useAction(action.action, payload.controller);
    show(payload.settings);
    const defaulted = applyDefaults();
    for (const list of listsOfKind()) {
      lists[list].scopeKey = LISTS[list].scope.map((f) => asText(settings[f])).join('\u0000');
    }

    socket = new WebSocket('ws://127.0.0.1:' + port);
    socket.addEventListener('open', () => {
      socket.send(JSON.stringify({ event: registerEvent, uuid: uuid }));
      if (defaulted) save();
      requestAll();
    });
    socket.addEventListener('message', (e) => {
      const msg = parse(e.data);
      if (!msg || typeof msg !== 'object') return;
      if (msg.context !== undefined && msg.context !== context) return;
      if (msg.event === 'didReceiveSettings') {
        const p = payloadOf(msg);
        if (msg.action) useAction(msg.action, p.controller);
        show(p.settings);
      } else if (msg.event === 'sendToPropertyInspector') {
        fromPlugin(msg.payload);
      }
    });
  };

  // Screen readers read a field's note with it.
  for (const item of document.querySelectorAll('.item[data-field]')) {
    const noteId = 'note-' + item.dataset.field;
    item.querySelector('.note').id = noteId;
    for (const control of item.querySelectorAll('input, select')) control.setAttribute('aria-describedby', noteId);
  }
  bindFields();
  $('add-extra').addEventListener('click', addExtra);
  useAction(null, null);
  showUnknownStatus();
  show({});
})();
