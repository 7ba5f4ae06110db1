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
// name that is not listed stays allowed: the lists only help. The page paces those
// requests itself, whatever the plugin reports, so no stream of status messages can
// turn it into a flood of requests to every editor.
//
// The status line names the side that fails: the plugin, no editor, or the editor the
// key goes to and whether it answers keys. What the editor reports of a failed press
// stands under the field it concerns until the next press succeeds or the settings
// change.
//
// Its texts are the "Localization" map of the bundle's language files (en.json, de.json,
// ...), which also carry the manifest's strings; texts from the editor (names, types)
// are shown as the editor sends them.
'use strict';

(function () {
  const PREFIX = 'com.velmora.tessaline.';

  // Members that matter only when the action sits on a dial; hidden on a key.
  const DIAL_ONLY = ['steps', 'dial', 'min', 'max'];
  // Members kept under "Advanced", which opens by itself when one of them is set.
  const ADVANCED = ['min', 'max', 'project', 'group-id', 'id'];

  // The fields of each kind, in display order. Every text shown comes from the
  // language files by key; a kind's hint is "hint.<kind>.key" or "hint.<kind>.dial".
  // `typedSteps`: the step has a default from the value type, so an empty Step field
  // leaves the member out; Dial Invoke has no default and keeps what is typed.
  const KINDS = {
    'invoke-method': {
      fields: ['target', 'component', 'method', 'type', 'value', 'steps', 'dial', 'min', 'max', 'project', 'group-id', 'id'],
      typedSteps: true,
    },
    'set-field-property': {
      fields: ['target', 'component', 'member', 'type', 'value', 'steps', 'dial', 'min', 'max', 'project', 'group-id', 'id'],
      typedSteps: true,
      dialByDefault: true,
    },
    'play-mode': { fields: ['project', 'group-id', 'id'], keyOnly: true },
    'pause-mode': { fields: ['project', 'group-id', 'id'], keyOnly: true },
    'execute-menu': { fields: ['menu', 'dial', 'project', 'group-id', 'id'] },
    'dial-invoke': {
      fields: ['target', 'component', 'method', 'value', 'steps', 'dial', 'min', 'max', 'project', 'group-id', 'id'],
      dialByDefault: true,
    },
    scripted: { fields: ['handler', 'dial', 'project', 'group-id', 'id'] },
  };
  const UNKNOWN_KIND = { fields: ['group-id', 'id'] };
  const TYPES = ['int', 'float', 'bool'];
  const FOREIGN = '\u0000foreign';

  // The value type a member or parameter type reported by the editor steps as.
  const STEP_TYPE = {
    int: ['int', 'long', 'short', 'byte', 'sbyte', 'uint', 'ulong', 'ushort', 'Int32', 'Int64', 'Int16', 'Byte'],
    float: ['float', 'double', 'decimal', 'Single', 'Double', 'Decimal'],
    bool: ['bool', 'Boolean'],
  };

  // Name lists: which field each feeds, and which other fields narrow it down.
  // "selection" is no list of its own: its answer names the editor's selected object.
  // "projects" is filled from the plugin's status (the editors that named themselves),
  // never asked for.
  const LISTS = {
    objects: { field: 'target', scope: [] },
    components: { field: 'component', scope: ['target'] },
    members: { field: 'member', scope: ['target', 'component'] },
    methods: { field: 'method', scope: ['target', 'component'] },
    handlers: { field: 'handler', scope: [] },
    menus: { field: 'menu', scope: [] },
    projects: { field: 'project', scope: [], local: true },
  };
  // Scope typing settles this long before dependent lists are asked for again.
  const SCOPE_DELAY_MS = 300;
  // Each request goes to every editor: at most one per list a second, and at most this
  // many a second in all. A request due sooner waits and is sent once, with the
  // settings of the moment it goes out.
  const LIST_INTERVAL_MS = 1000;
  const REQUESTS_PER_SECOND = 8;
  // Without any status from the plugin this long after connecting, it is not running.
  const PLUGIN_SILENCE_MS = 2000;
  const INSTALL_GUIDE = 'https://github.com/velmora/tessaline/blob/main/docs/installing.md';
  const KEYS_STATES = ['answering', 'switched-off', 'refused'];
  // A language file's name: "de", "zh_CN"; anything else is not looked for.
  const LANGUAGE = /^[a-z]{2}(_[A-Z]{2})?$/;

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
  // Per list: the serial asked for last, the serial whose answers `names` holds, the
  // names with what the editors said of each, and the text typed since it was opened.
  const lists = {};
  for (const name of Object.keys(LISTS)) {
    lists[name] = { serial: null, filled: null, names: [], byName: new Map(), editors: new Set(), filter: '', active: -1 };
  }
  let selectionSerial = null;
  let serial = 0;
  let scopeTimer = null;
  // Lists whose request waits for its turn, in the order asked; when each list and the
  // page last sent one.
  const due = new Set();
  const lastSent = {};
  let sentTimes = [];
  let dueTimer = null;
  // Editors connected as the plugin last said, null until it has; those that named
  // themselves, as {project, unity, keys, active}.
  let editors = null;
  let editorList = [];
  let pluginSilent = false;
  // The failed press shown: {field, text}; field '' when no field shown here is named.
  let outcome = null;
  // The page's texts: the user's language over English.
  let strings = {};
  let english = {};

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

  // JSON with every object's members in name order: equal settings give equal texts.
  function canonical(v) {
    if (Array.isArray(v)) return '[' + v.map(canonical).join(',') + ']';
    if (v && typeof v === 'object') {
      return '{' + Object.keys(v).sort().map((k) => JSON.stringify(k) + ':' + canonical(v[k])).join(',') + '}';
    }
    return JSON.stringify(v);
  }

  function asText(v) {
    if (v === undefined || v === null) return '';
    return typeof v === 'string' ? v : JSON.stringify(v);
  }

  function isOpen() {
    return socket !== null && socket.readyState === WebSocket.OPEN;
  }

  function save() {
    clearOutcome();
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

  // A text by key: the user's language, else English, else the key itself, which the
  // tests look for. "{name}" parts are filled from `vars`.
  function t(key, vars) {
    const text = key in strings ? strings[key] : key in english ? english[key] : key;
    return vars ? text.replace(/\{(\w+)\}/g, (all, name) => (name in vars ? String(vars[name]) : all)) : text;
  }

  function translatePage() {
    for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
    for (const el of document.querySelectorAll('[data-i18n-title]')) {
      el.title = t(el.dataset.i18nTitle);
      el.setAttribute('aria-label', el.title);
    }
  }

  // What a field is for, shown as its placeholder and tooltip. Member and method read
  // differently for a static member (no object) and a component's own.
  function note(field) {
    if (field === 'member' || field === 'method') {
      return t('note.' + field + (asText(settings.target) === '' ? '.static' : '.object'));
    }
    if (field === 'value') return t(kindName === 'set-field-property' ? 'note.value.set' : 'note.value');
    if (field === 'steps' && kind.typedSteps) {
      const type = settings.type;
      return t(type === 'int' ? 'note.steps.int' : type === 'float' ? 'note.steps.float' : 'note.steps.typed');
    }
    const key = 'note.' + field;
    return key in english ? t(key) : '';
  }

  // The line under a field says only what is wrong; the field's purpose is its placeholder.
  function setNote(field, text, level) {
    const item = document.querySelector('.item[data-field="' + field + '"]');
    item.querySelector('.note').textContent = text;
    item.classList.toggle('warn', level === 'warn');
    item.classList.toggle('error', level === 'error');
  }

  function showPurpose(field) {
    const input = $(field);
    if (!input || input.tagName !== 'INPUT') return;
    const text = note(field);
    input.placeholder = text;
    input.title = text;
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
      opt.textContent = t('type.foreign', { type: asText(type) });
      select.appendChild(opt);
      select.value = opt.value;
    } else {
      select.value = type === undefined ? '' : type;
    }
    // Without a type the plugin cannot step a member's value, and the turn fails,
    // unless an editor that names itself reports the member's type; until the plugin
    // has said who is connected, that is not known.
    const known = editors !== null || pluginSilent;
    const required = kindName === 'set-field-property' && onDial() && !TYPES.includes(type) && known && editorList.length === 0;
    setNote('type', required ? t('warn.type-required') : '', required ? 'warn' : '');
  }

  function renderValue() {
    const bool = kind.fields.includes('type') && settings.type === 'bool';
    const input = $('value');
    input.hidden = bool;
    $('value-bool-row').hidden = !bool;
    if (bool) {
      $('value-bool').checked = str2bool(settings.value);
      setNote('value', '', '');
      return;
    }
    setIfChanged(input, asText(settings.value));
    let problem = '';
    if (kind.fields.includes('type')) {
      const type = settings.type;
      if ((type === 'int' || type === 'float') && !steppable(settings.value, type)) problem = 'error.' + type;
    } else if (kind.fields.includes('steps')) {
      // Dial-invoke leaves an empty value alone and steps anything else as a decimal.
      if (truthy(settings.value) && !steppable(settings.value, 'float')) problem = 'error.float';
    }
    input.classList.toggle('invalid', problem !== '');
    setNote('value', problem ? t(problem) : '', problem ? 'error' : '');
  }

  function renderSteps() {
    const bad = settings.steps !== undefined && !steppable(settings.steps, 'float');
    $('steps').classList.toggle('invalid', bad);
    setNote('steps', bad ? t('error.steps') : '', bad ? 'error' : '');
  }

  // The plugin clamps a turn only when both bounds are numbers; say so when one is
  // missing, and when they cannot both hold.
  function renderBounds() {
    const present = (f) => settings[f] !== undefined;
    const bad = (f) => present(f) && !steppable(settings[f], 'float');
    for (const f of ['min', 'max']) {
      $(f).classList.toggle('invalid', bad(f));
      setNote(f, bad(f) ? t('error.bound') : '', bad(f) ? 'error' : '');
    }
    if (bad('min') || bad('max')) return;
    if (present('min') !== present('max')) {
      setNote(present('min') ? 'min' : 'max', t('warn.bounds-pair'), 'warn');
    } else if (present('min') && Number(settings.min) > Number(settings.max)) {
      setNote('max', t('warn.bounds-order'), 'warn');
    }
  }

  const TEXT_FIELDS = ['menu', 'target', 'component', 'method', 'member', 'handler', 'steps', 'min', 'max', 'project', 'group-id', 'id'];

  function renderFields() {
    for (const item of document.querySelectorAll('.item[data-field]')) {
      const field = item.dataset.field;
      item.hidden = !shown(field);
      if (!['type', 'value', 'steps', 'min', 'max'].includes(field)) setNote(field, '', '');
      showPurpose(field);
    }
    for (const field of TEXT_FIELDS) setIfChanged($(field), asText(settings[field]));
    renderType();
    renderValue();
    renderSteps();
    renderBounds();
    showOutcome();
    $('dial').checked = truthy(settings.dial);
    // Opened by the settings, never closed by them: a user clearing an ID keeps the fold.
    // A dial's bounds kept on a key show nothing there and open nothing.
    if (ADVANCED.some((f) => shown(f) && asText(settings[f]) !== '') || Object.keys(settings).some(isExtra)) $('advanced').open = true;
    for (const list of Object.keys(LISTS)) showEnd($(LISTS[list].field));
  }

  // A long path matters by its end (".../Spot Light/Volume"): show that while the
  // field is not being edited.
  function showEnd(input) {
    if (document.activeElement !== input) input.scrollLeft = input.scrollWidth;
  }

  // The member or method was picked from the editor's list: its type sets the value
  // type, saved with the name.
  function adoptType(list, name) {
    if (!kind.fields.includes('type')) return;
    const detail = lists[list].byName.get(name)?.detail;
    const reported = list === 'members' ? detail?.type : detail?.parameter;
    const type = TYPES.find((k) => STEP_TYPE[k].includes(reported));
    if (!type || settings.type === type) return;
    settings.type = type;
    if (type === 'bool' && !str2bool(settings.value)) settings.value = 'False';
    renderType();
    renderValue();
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
      showPurpose('steps');
    });
    $('value').addEventListener('input', (e) => {
      setMember('value', e.target.value);
      renderValue();
    });
    $('value-bool').addEventListener('change', (e) => setMember('value', e.target.checked ? 'True' : 'False'));
    $('steps').addEventListener('input', (e) => {
      // An empty step falls back to the type's own where there is one.
      if (e.target.value === '' && kind.typedSteps) deleteMember('steps');
      else setMember('steps', e.target.value);
      renderSteps();
    });
    for (const name of ['min', 'max']) {
      $(name).addEventListener('input', (e) => {
        if (e.target.value === '') deleteMember(name);
        else setMember(name, e.target.value);
        renderBounds();
      });
    }
    $('dial').addEventListener('change', (e) => setMember('dial', e.target.checked));
    for (const name of ['group-id', 'id']) $(name).addEventListener('input', (e) => setMember(name, e.target.value));
    for (const list of Object.keys(LISTS)) bindCombo(list);
    $('use-selection').addEventListener('click', askSelection);
  }

  // ---- name pickers -------------------------------------------------------------------
  //
  // Each name field is a combobox: typing stays free, and its list shows every name the
  // editors sent. Opening the list shows them all, the current choice among its
  // siblings; only what is typed after that narrows it.

  // Label, field, list button, (for Object) the selection button, refresh button, the
  // list and the line for what is wrong, in the place the page keeps for the field.
  function buildCombo(list) {
    const field = LISTS[list].field;
    const item = document.querySelector('.item[data-field="' + field + '"]');
    const make = (tag, props, attrs) => {
      const el = Object.assign(document.createElement(tag), props);
      for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, v);
      return el;
    };
    const button = (className, title) => make('button', { className, type: 'button' }, { 'data-i18n-title': title });
    const combo = make('div', { className: 'combo' }, { 'data-list': list });
    combo.append(
      make('input', { id: field, className: 'control', type: 'text', spellcheck: false }, {
        role: 'combobox',
        'aria-autocomplete': 'list',
        'aria-expanded': 'false',
        'aria-controls': 'names-' + list,
      }),
      make('button', { className: 'combo-open', type: 'button', tabIndex: -1 }, { 'data-i18n-title': 'picker.open' }),
    );
    if (field === 'target') combo.append(Object.assign(button('combo-selection', 'picker.selected'), { id: 'use-selection' }));
    if (!LISTS[list].local) combo.append(button('combo-refresh', 'picker.refresh'));
    combo.append(make('div', { id: 'names-' + list, className: 'combo-list', hidden: true }, { role: 'listbox' }));
    item.append(
      make('label', { className: 'label', htmlFor: field }, { 'data-i18n': 'label.' + field }),
      combo,
      make('p', { className: 'note' }),
    );
  }

  function comboOf(list) {
    return document.querySelector('.combo[data-list="' + list + '"]');
  }

  function isOpenList(list) {
    return !$('names-' + list).hidden;
  }

  function openList(list) {
    const entry = lists[list];
    entry.filter = '';
    entry.active = -1;
    renderList(list);
    $('names-' + list).hidden = false;
    $(LISTS[list].field).setAttribute('aria-expanded', 'true');
    const chosen = $('names-' + list).querySelector('[aria-selected="true"]');
    if (chosen) chosen.scrollIntoView({ block: 'nearest' });
  }

  function closeList(list) {
    $('names-' + list).hidden = true;
    $(LISTS[list].field).setAttribute('aria-expanded', 'false');
    $(LISTS[list].field).removeAttribute('aria-activedescendant');
  }

  function typed(list, text) {
    const field = LISTS[list].field;
    if (field === 'project') {
      // No project means the editor used last; an empty name would mean the same.
      if (text === '') deleteMember(field);
      else setMember(field, text);
      renderStatus();
      return;
    }
    setMember(field, text);
    if (field === 'target') {
      showPurpose('member');
      showPurpose('method');
    }
    if (field === 'target' || field === 'component') scopeChanged(false);
  }

  function choose(list, name) {
    const field = LISTS[list].field;
    const input = $(field);
    input.value = name;
    lists[list].filter = '';
    closeList(list);
    if (list === 'members' || list === 'methods') adoptType(list, name);
    typed(list, name);
    if (field === 'target' || field === 'component') scopeChanged(true);
    showEnd(input);
  }

  function bindCombo(list) {
    const combo = comboOf(list);
    const input = $(LISTS[list].field);
    const box = $('names-' + list);
    input.addEventListener('input', () => {
      lists[list].filter = input.value;
      lists[list].active = -1;
      typed(list, input.value);
      renderList(list);
      if (lists[list].names.length > 0) {
        box.hidden = false;
        input.setAttribute('aria-expanded', 'true');
      }
    });
    input.addEventListener('keydown', (e) => {
      const options = Array.from(box.querySelectorAll('[role="option"]'));
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        if (!isOpenList(list)) {
          openList(list);
          return;
        }
        const n = options.length;
        if (n === 0) return;
        const at = lists[list].active;
        lists[list].active = e.key === 'ArrowDown' ? (at + 1) % n : (at <= 0 ? n : at) - 1;
        options.forEach((o, i) => o.classList.toggle('active', i === lists[list].active));
        const active = options[lists[list].active];
        active.id = 'names-' + list + '-active';
        for (const o of options) if (o !== active) o.removeAttribute('id');
        input.setAttribute('aria-activedescendant', active.id);
        active.scrollIntoView({ block: 'nearest' });
      } else if (e.key === 'Enter' && isOpenList(list) && lists[list].active >= 0) {
        e.preventDefault();
        choose(list, options[lists[list].active].dataset.value);
      } else if (e.key === 'Escape' && isOpenList(list)) {
        e.preventDefault();
        closeList(list);
      }
    });
    input.addEventListener('blur', () => {
      closeList(list);
      showEnd(input);
    });
    input.addEventListener('change', () => {
      if (LISTS[list].field === 'target' || LISTS[list].field === 'component') scopeChanged(true);
    });
    // Pressing inside the list must not take the focus from the field, which would close it.
    box.addEventListener('mousedown', (e) => e.preventDefault());
    box.addEventListener('click', (e) => {
      const option = e.target.closest('[role="option"]');
      if (option) choose(list, option.dataset.value);
    });
    combo.querySelector('.combo-open').addEventListener('mousedown', (e) => e.preventDefault());
    combo.querySelector('.combo-open').addEventListener('click', () => {
      if (isOpenList(list)) {
        closeList(list);
        return;
      }
      input.focus();
      openList(list);
    });
    combo.querySelector('.combo-refresh')?.addEventListener('click', () => request(list));
  }

  // ---- name lists from the editors ----------------------------------------------------

  // The lists of this kind that are asked of the editors.
  function listsOfKind() {
    return Object.keys(LISTS).filter((l) => !LISTS[l].local && kind.fields.includes(LISTS[l].field));
  }

  function send(payload) {
    payload.kind = kindName;
    socket.send(JSON.stringify({ event: 'sendToPlugin', action: actionId, context: context, payload: payload }));
  }

  // Asks for a list, now or once its turn comes. Answers to an earlier request no
  // longer count: what the list is asked for has changed since.
  function request(list) {
    const entry = lists[list];
    // Components of no object are none; asking would only fetch an empty answer.
    if (list === 'components' && asText(settings.target) === '') {
      clearList(list);
      entry.serial = null;
      due.delete(list);
      return;
    }
    if (!isOpen()) return;
    entry.serial = null;
    due.add(list);
    sendDue();
  }

  function sendRequest(list) {
    if (list === 'selection') {
      selectionSerial = ++serial;
      send({ request: 'names', list: list, serial: selectionSerial });
      return;
    }
    if (list === 'components' && asText(settings.target) === '') return;
    const entry = lists[list];
    entry.serial = ++serial;
    const payload = { request: 'names', list: list, serial: entry.serial };
    for (const f of LISTS[list].scope) payload[f] = asText(settings[f]);
    send(payload);
  }

  // Sends every due request whose list and the page are within their pace, and comes
  // back when the next one may go.
  function sendDue() {
    clearTimeout(dueTimer);
    dueTimer = null;
    if (!isOpen()) return;
    const now = performance.now();
    sentTimes = sentTimes.filter((at) => now - at < 1000);
    let wait = Infinity;
    for (const list of Array.from(due)) {
      const listWait = list in lastSent ? lastSent[list] + LIST_INTERVAL_MS - now : 0;
      const pageWait = sentTimes.length < REQUESTS_PER_SECOND ? 0 : sentTimes[0] + 1000 - now;
      const w = Math.max(listWait, pageWait);
      if (w > 0) {
        wait = Math.min(wait, w);
        continue;
      }
      due.delete(list);
      lastSent[list] = now;
      sentTimes.push(now);
      sendRequest(list);
    }
    if (due.size > 0) dueTimer = setTimeout(sendDue, Math.ceil(wait));
  }

  function requestAll() {
    for (const list of listsOfKind()) request(list);
  }

  // The editor's selection travels as one more list on the names relay; its answer
  // names the selected object's path first.
  function askSelection() {
    if (!isOpen()) return;
    selectionSerial = null;
    due.add('selection');
    sendDue();
  }

  function takeSelection(answer) {
    if (answer.serial !== selectionSerial || !Array.isArray(answer.names)) return;
    selectionSerial = null;
    const path = answer.names.find((n) => typeof n === 'string' && n !== '');
    if (path === undefined) {
      setNote('target', t('picker.nothing-selected'), 'warn');
      return;
    }
    setNote('target', '', '');
    choose('objects', path);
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
    entry.byName = new Map();
    entry.editors = new Set();
    renderList(list);
  }

  // Every editor answers on its own; answers to the same request add up, duplicates
  // dropped, and an answer to an older request is stale. "details" (types) and
  // "editor" (who answered) are optional: an answer without them still lists names.
  function takeNames(answer) {
    if (answer.list === 'selection') {
      takeSelection(answer);
      return;
    }
    const entry = lists[answer.list];
    if (!entry || entry.serial === null || answer.serial !== entry.serial || !Array.isArray(answer.names)) return;
    if (entry.filled !== answer.serial) {
      entry.filled = answer.serial;
      entry.names = [];
      entry.byName = new Map();
      entry.editors = new Set();
    }
    const details = Array.isArray(answer.details) ? answer.details : [];
    const editor = typeof answer.editor === 'string' && answer.editor !== '' ? answer.editor : null;
    if (editor !== null) entry.editors.add(editor);
    answer.names.forEach((name, i) => {
      if (typeof name !== 'string' || name === '') return;
      const known = entry.byName.get(name);
      if (known) {
        if (editor !== null) known.editors.add(editor);
        return;
      }
      const d = details[i];
      const detail = d && typeof d === 'object' && !Array.isArray(d) ? d : null;
      entry.byName.set(name, { detail: detail, editors: new Set(editor === null ? [] : [editor]) });
      entry.names.push(name);
    });
    renderList(answer.list);
  }

  function textOf(v) {
    return typeof v === 'string' && v !== '' ? v : null;
  }

  // One entry as Unity's own pickers write it: "float intensity", "void Spin(float)".
  function entryElement(list, name, chosen) {
    const info = lists[list].byName.get(name);
    const option = document.createElement('div');
    option.className = 'entry';
    option.setAttribute('role', 'option');
    option.dataset.value = name;
    option.setAttribute('aria-selected', String(chosen));
    const detail = info.detail || {};
    const before = list === 'members' ? textOf(detail.type) : list === 'methods' ? textOf(detail.returns) : null;
    if (before !== null) {
      const type = document.createElement('span');
      type.className = 'entry-type';
      type.textContent = before;
      option.appendChild(type);
    }
    // The path is cut at its start so that its end stays readable.
    const path = document.createElement('span');
    path.className = 'entry-name';
    const bdi = document.createElement('bdi');
    bdi.textContent = name;
    path.appendChild(bdi);
    option.appendChild(path);
    if (list === 'projects' && textOf(detail.unity)) {
      const unity = document.createElement('span');
      unity.className = 'entry-source';
      unity.textContent = detail.unity;
      option.appendChild(unity);
    }
    if (list === 'methods' && info.detail) {
      const params = document.createElement('span');
      params.className = 'entry-params';
      params.textContent = '(' + (textOf(detail.parameter) || '') + ')';
      option.appendChild(params);
    }
    if (lists[list].editors.size > 1) {
      const from = document.createElement('span');
      from.className = 'entry-source';
      from.textContent = t('picker.from', { editor: Array.from(info.editors).join(', ') });
      option.appendChild(from);
    }
    // The whole entry in one line, for a name cut short and for screen readers.
    const params = option.querySelector('.entry-params');
    const from = option.querySelector('.entry-source');
    option.title =
      (before !== null ? before + ' ' : '') + name + (params ? params.textContent : '') + (from ? ' ' + from.textContent : '');
    return option;
  }

  // The choices offered: every name in the editors' order, narrowed to those holding
  // what was typed since the list was opened; the current choice is always among them.
  function renderList(list) {
    const entry = lists[list];
    const current = $(LISTS[list].field).value;
    const needle = entry.filter.toLowerCase();
    const options = [];
    for (const name of entry.names) {
      const chosen = name === current;
      if (!chosen && needle !== '' && !name.toLowerCase().includes(needle)) continue;
      options.push(entryElement(list, name, chosen));
    }
    if (options.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'entry-empty';
      empty.textContent = t(list === 'projects' ? 'picker.no-projects' : 'picker.empty');
      options.push(empty);
    }
    $('names-' + list).replaceChildren(...options);
  }

  function showEditors(n, list) {
    const before = editors;
    editors = n;
    pluginSilent = false;
    editorList = list;
    fillProjects();
    renderStatus();
    // Whether the value type is needed may have changed with who named themselves.
    renderType();
    showOutcome();
    if (n === 0) {
      // A late answer from the editor that just left must not refill a list.
      for (const list of Object.keys(LISTS)) {
        clearList(list);
        lists[list].serial = null;
      }
      selectionSerial = null;
      due.clear();
    } else if (before !== null && before !== n) {
      // An editor came or went: the lists must hold what the editors now connected know.
      requestAll();
    }
  }

  // The editors that named themselves, as far as the plugin's list makes sense.
  function readEditorList(list) {
    if (!Array.isArray(list)) return [];
    return list
      .filter((e) => e && typeof e === 'object' && typeof e.project === 'string')
      .map((e) => ({
        project: e.project,
        unity: typeof e.unity === 'string' ? e.unity : '',
        keys: KEYS_STATES.includes(e.keys) ? e.keys : 'answering',
        active: e.active === true,
      }));
  }

  // The projects field offers the connected editors' project names.
  function fillProjects() {
    const entry = lists.projects;
    entry.names = [];
    entry.byName = new Map();
    for (const e of editorList) {
      if (e.project === '' || entry.byName.has(e.project)) continue;
      entry.byName.set(e.project, { detail: { unity: e.unity }, editors: new Set() });
      entry.names.push(e.project);
    }
    renderList('projects');
  }

  // The editor this key goes to: the one of its project when it names one, else the
  // active one. Null when the list does not say.
  function keyEditor() {
    const wanted = asText(settings.project);
    if (wanted !== '') return editorList.find((e) => e.project === wanted) || null;
    return editorList.find((e) => e.active) || editorList[0] || null;
  }

  // The status line: its state (for the dot) and its text, the editor's name as text.
  function statusOf() {
    if (editors === null) return { state: pluginSilent ? 'not-running' : 'looking', text: t(pluginSilent ? 'status.not-running' : 'status.looking') };
    if (editors === 0) return { state: 'none', text: t('status.none'), guide: true };
    const subject = keyEditor();
    const wanted = asText(settings.project);
    if (!subject) {
      // Every editor named itself and none is this key's project's.
      if (wanted !== '' && editorList.length >= editors) return { state: 'project-missing', text: t('status.project-missing', { project: wanted }) };
      return { state: 'unnamed', text: editors === 1 ? t('status.one') : t('status.many', { n: editors }) };
    }
    const state = subject.keys === 'refused' ? 'refused' : subject.keys === 'switched-off' ? 'switched-off' : 'connected';
    const key = state === 'connected' ? 'status.project' : 'status.' + state;
    const others = Math.max(editors, editorList.length) - 1;
    const text = t(key, { project: subject.project }) + (others > 0 ? ' ' + t('status.more', { n: others }) : '');
    return { state, text };
  }

  function renderStatus() {
    const status = $('status');
    const now = statusOf();
    status.dataset.editors = editors === null ? '' : String(editors);
    status.dataset.state = now.state;
    const parts = [document.createTextNode(now.text)];
    if (now.guide) {
      const link = document.createElement('a');
      link.href = INSTALL_GUIDE;
      link.className = 'guide';
      link.textContent = t('status.guide');
      parts.push(document.createTextNode(' '), link);
    }
    status.replaceChildren(...parts);
  }

  // The page cannot follow a link itself: the application opens it in the browser.
  function openGuide(e) {
    const link = e.target.closest('a.guide');
    if (!link) return;
    e.preventDefault();
    if (isOpen()) socket.send(JSON.stringify({ event: 'openUrl', payload: { url: link.href } }));
  }

  // ---- what the editor did with the last press ------------------------------------------

  function takeOutcome(o) {
    if (!o || typeof o !== 'object' || Array.isArray(o)) return;
    if (o.ok === true) {
      clearOutcome();
      return;
    }
    if (o.ok !== false) return;
    const reason = typeof o.reason === 'string' && o.reason !== '' ? o.reason : t('outcome.failed');
    const editor = typeof o.editor === 'string' ? o.editor : '';
    // With one editor its name says nothing new.
    const text = editor !== '' && Math.max(editors || 0, editorList.length) > 1 ? t('outcome.from', { editor, reason }) : reason;
    const named = typeof o.field === 'string' ? o.field : '';
    const onPage = named !== '' && document.querySelector('.item[data-field="' + CSS.escape(named) + '"]') !== null && shown(named);
    if (outcome) clearOutcome();
    outcome = { field: onPage ? named : '', text };
    showOutcome();
  }

  function showOutcome() {
    const line = $('outcome');
    line.hidden = !outcome || outcome.field !== '';
    line.textContent = outcome && outcome.field === '' ? outcome.text : '';
    if (!outcome || outcome.field === '') return;
    if (ADVANCED.includes(outcome.field)) $('advanced').open = true;
    setNote(outcome.field, outcome.text, 'error');
  }

  // Back to the notes the settings themselves call for.
  function clearOutcome() {
    if (!outcome) return;
    outcome = null;
    renderFields();
  }

  function fromPlugin(payload) {
    if (!payload || typeof payload !== 'object' || Array.isArray(payload)) return;
    if ('editors' in payload) {
      const n = payload.editors;
      if (Number.isInteger(n) && n >= 0) showEditors(n, readEditorList(payload.editorList));
    } else if ('outcome' in payload) {
      takeOutcome(payload.outcome);
    } else if ('names' in payload) {
      takeNames(payload);
    }
  }

  // ---- further members ----------------------------------------------------------------

  function isExtra(name) {
    return !kind.fields.includes(name);
  }

  function nameProblem(row, name) {
    if (name === '') return t('problem.name');
    if (!isExtra(name)) return t(shown(name) ? 'problem.own-field' : 'problem.own-field-dial');
    if (extraRows.some((r) => r !== row && r.name === name)) return t('problem.taken');
    if (name !== row.name && name in settings) return t('problem.taken');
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
    row.nameInput.placeholder = t('more.name');
    row.nameInput.spellcheck = false;
    row.nameInput.value = name;
    row.valueInput.className = 'extra-value';
    row.valueInput.placeholder = t('more.value');
    row.valueInput.spellcheck = false;
    row.valueInput.value = asText(value);
    if (row.json) row.valueInput.title = t('more.json');
    row.row.classList.toggle('json', row.json);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'remove';
    remove.title = t('more.remove');
    remove.setAttribute('aria-label', remove.title + (name ? ': ' + name : ''));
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
    const next = newSettings && typeof newSettings === 'object' && !Array.isArray(newSettings) ? newSettings : {};
    // The same settings again (the application echoing them) leave a failed press shown.
    if (canonical(next) !== canonical(settings)) outcome = null;
    settings = next;
    renderFields();
    renderStatus();
    renderExtras();
    for (const list of Object.keys(LISTS)) renderList(list);
  }

  // Key and dial wording differ: a dial is pushed and turned, a key pressed.
  function renderHint() {
    const key = 'hint.' + kindName + (onDial() && !kind.keyOnly ? '.dial' : '.key');
    const known = kindName !== '' && key in english;
    $('hint').textContent = known ? t(key) : '';
    $('hint').hidden = !known;
  }

  function useAction(id, newController) {
    const short = typeof id === 'string' && id.startsWith(PREFIX) ? id.slice(PREFIX.length) : '';
    actionId = typeof id === 'string' ? id : null;
    kindName = short in KINDS ? short : '';
    kind = kindName ? KINDS[kindName] : UNKNOWN_KIND;
    if (newController === 'Keypad' || newController === 'Encoder') controller = newController;
    renderHint();
    document.body.dataset.kind = kindName;
    document.body.dataset.controller = controller || '';
  }

  // A Dial Invoke or Set Field or Property placed on a dial is meant to send its turns;
  // the plugin reads an absent "dial" as off, so a new one gets it written once.
  function applyDefaults() {
    if (!kind.dialByDefault || controller !== 'Encoder' || 'dial' in settings) return false;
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

  // Reads one of the bundle's language files (next to the manifest) and calls `done`
  // with its page texts, or with null when there is none. The application's page
  // may read files of its own bundle; fetch() refuses file: URLs, XHR does not.
  function loadStrings(language, done) {
    const req = new XMLHttpRequest();
    req.open('GET', '../' + language + '.json');
    req.onloadend = () => {
      const file = req.status === 0 || req.status === 200 ? parse(req.responseText) : null;
      const texts = file && typeof file === 'object' ? file.Localization : null;
      done(texts && typeof texts === 'object' && !Array.isArray(texts) ? texts : null);
    };
    try {
      req.send();
    } catch (err) {
      done(null);
    }
  }

  // The application names its language in the info it passes: "de", "zh_CN", ...;
  // a language without a file of its own reads English.
  function useLanguage(info, done) {
    const app = info && typeof info === 'object' && info.application ? info.application : {};
    const language = typeof app.language === 'string' && LANGUAGE.test(app.language) ? app.language : 'en';
    loadStrings('en', (en) => {
      // Without English the page still works, its texts reading as their keys.
      if (!en) console.error('Tessaline: the bundle\'s en.json could not be read');
      english = en || {};
      if (language === 'en') {
        strings = english;
        done('en');
        return;
      }
      loadStrings(language, (own) => {
        strings = own || english;
        done(own ? language : 'en');
      });
    });
  }

  function connect(port, uuid, registerEvent, action) {
    const payload = payloadOf(action);
    useAction(action.action, payload.controller);
    show(payload.settings);
    $('inspector').hidden = false;
    // Only a shown field has a width to scroll in.
    for (const list of Object.keys(LISTS)) showEnd($(LISTS[list].field));
    const defaulted = applyDefaults();
    for (const list of listsOfKind()) {
      lists[list].scopeKey = LISTS[list].scope.map((f) => asText(settings[f])).join('\u0000');
    }

    socket = new WebSocket('ws://127.0.0.1:' + port);
    socket.addEventListener('open', () => {
      socket.send(JSON.stringify({ event: registerEvent, uuid: uuid }));
      // The plugin sends its status as the page appears; silence means it is not there.
      setTimeout(() => {
        if (editors !== null) return;
        pluginSilent = true;
        renderStatus();
        renderType();
      }, PLUGIN_SILENCE_MS);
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
  }

  // Called by the Stream Deck application once the page has loaded. The page registers
  // once its texts are in, so nothing shows or saves before it can speak.
  window.connectElgatoStreamDeckSocket = function (port, uuid, registerEvent, info, actionInfo) {
    context = uuid;
    const action = (typeof actionInfo === 'string' ? parse(actionInfo) : actionInfo) || {};
    useLanguage(typeof info === 'string' ? parse(info) : info, (language) => {
      document.documentElement.lang = language.replace('_', '-');
      translatePage();
      connect(port, uuid, registerEvent, action);
    });
  };

  for (const list of Object.keys(LISTS)) buildCombo(list);
  // Screen readers read a field's note with it.
  for (const item of document.querySelectorAll('.item[data-field]')) {
    const noteId = 'note-' + item.dataset.field;
    item.querySelector('.note').id = noteId;
    for (const control of item.querySelectorAll('input, select')) control.setAttribute('aria-describedby', noteId);
  }
  bindFields();
  $('add-extra').addEventListener('click', addExtra);
  $('status').addEventListener('click', openGuide);
})();
