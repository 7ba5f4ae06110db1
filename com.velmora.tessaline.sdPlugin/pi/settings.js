// Property inspector shared by every Tessaline action.
//
// The page edits the settings members that the plugin process reads ("type", "value",
// "steps", "dial", "group-id", "id") for the kinds that read them, and offers every
// other member in a small name/value list, because the editor extension gives those
// their meaning. It always sends the whole settings object back, so members it does not
// show survive an edit untouched.
'use strict';

(function () {
  const PREFIX = 'com.velmora.tessaline.';

  // The members each kind reads; anything else on that kind is an extra.
  const KINDS = {
    'invoke-method': {
      fields: ['type', 'value', 'dial', 'group-id', 'id'],
      hint: 'A dial turn steps Value: integers by 1, decimals by 0.1, booleans flip.',
    },
    'set-field-property': {
      fields: ['type', 'value', 'dial', 'group-id', 'id'],
      hint: 'A dial turn steps Value: integers by 1, decimals by 0.1, booleans flip.',
    },
    'play-mode': { fields: ['group-id', 'id'], hint: 'The key shows the play mode the editor reports.' },
    'pause-mode': { fields: ['group-id', 'id'], hint: 'The key shows the pause state the editor reports.' },
    'execute-menu': { fields: ['dial', 'group-id', 'id'], hint: 'Name the menu item in a setting below.' },
    'dial-invoke': {
      fields: ['value', 'steps', 'dial', 'group-id', 'id'],
      hint: 'Each dial tick adds Step to Value; a press toggles.',
    },
    scripted: { fields: ['dial', 'group-id', 'id'], hint: 'The editor script receives every setting below.' },
  };
  const ALL_FIELDS = ['type', 'value', 'steps', 'dial', 'group-id', 'id'];
  const TYPES = ['int', 'float', 'bool'];
  const FOREIGN = '\u0000foreign';

  let socket = null;
  let context = null;
  let settings = {};
  let fields = ALL_FIELDS;
  // Rows of the extras list, in display order: {name, row, nameInput, valueInput, json}.
  // A row whose name is empty or clashes is kept here but not in the settings.
  let extraRows = [];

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

  function save() {
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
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
  }

  function renderValue() {
    const bool = fields.includes('type') && settings.type === 'bool';
    const input = $('value');
    input.hidden = bool;
    $('value-bool-row').hidden = !bool;
    if (bool) {
      $('value-bool').checked = str2bool(settings.value);
      return;
    }
    setIfChanged(input, asText(settings.value));
    let bad = false;
    if (fields.includes('type')) {
      const type = settings.type;
      bad = (type === 'int' || type === 'float') && !steppable(settings.value, type);
    } else if (fields.includes('steps')) {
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

  function renderFields() {
    for (const item of document.querySelectorAll('.item[data-field]')) {
      item.hidden = !fields.includes(item.dataset.field);
    }
    renderType();
    renderValue();
    setIfChanged($('steps'), asText(settings.steps));
    renderSteps();
    $('dial').checked = truthy(settings.dial);
    setIfChanged($('group-id'), asText(settings['group-id']));
    setIfChanged($('id'), asText(settings.id));
  }

  function bindFields() {
    $('type').addEventListener('change', (e) => {
      const v = e.target.value;
      const foreign = e.target.selectedOptions[0].dataset.foreign;
      if (foreign !== undefined) setMember('type', JSON.parse(foreign));
      else if (v === '') deleteMember('type');
      else setMember('type', v);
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
    for (const name of ['group-id', 'id']) {
      $(name).addEventListener('input', (e) => setMember(name, e.target.value));
    }
  }

  // ---- further members ----------------------------------------------------------------

  function isExtra(name) {
    return !fields.includes(name);
  }

  function nameProblem(row, name) {
    if (name === '') return 'Give the setting a name';
    if (!isExtra(name)) return 'This setting has its own field above';
    if (extraRows.some((r) => r !== row && r.name === name)) return 'Another setting has this name';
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
      const next = row.nameInput.value;
      const problem = nameProblem(row, next);
      row.nameInput.classList.toggle('invalid', problem !== '');
      row.nameInput.title = problem;
      if (problem) return;
      const v = rowValue(row);
      const stored = row.name !== '' && row.name in settings && isExtra(row.name);
      if (stored) {
        renameMember(row.name, next, v.ok ? v.value : settings[row.name]);
      } else if (v.ok) {
        setMember(next, v.value);
      }
      row.name = next;
    });
    row.valueInput.addEventListener('input', () => {
      const v = rowValue(row);
      row.valueInput.classList.toggle('invalid', !v.ok);
      if (!v.ok || nameProblem(row, row.name)) return;
      setMember(row.name, v.value);
    });
    remove.addEventListener('click', () => {
      extraRows = extraRows.filter((r) => r !== row);
      row.row.remove();
      if (row.name !== '' && isExtra(row.name) && !extraRows.some((r) => r.name === row.name)) deleteMember(row.name);
    });
    return row;
  }

  function renderExtras() {
    const names = Object.keys(settings).filter(isExtra);
    const shown = extraRows.filter((r) => r.name !== '' && r.name in settings).map((r) => r.name);
    const same = names.length === shown.length && names.every((n, i) => n === shown[i]);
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
  }

  function useAction(actionId) {
    const kind = typeof actionId === 'string' && actionId.startsWith(PREFIX) ? KINDS[actionId.slice(PREFIX.length)] : null;
    fields = kind ? kind.fields : ALL_FIELDS;
    $('hint').textContent = kind ? kind.hint : '';
    $('hint').hidden = !kind;
    document.body.dataset.kind = kind ? actionId.slice(PREFIX.length) : '';
  }

  function parse(text) {
    try {
      return JSON.parse(text);
    } catch (err) {
      return null;
    }
  }

  // Called by the Stream Deck application once the page has loaded.
  window.connectElgatoStreamDeckSocket = function (port, uuid, registerEvent, info, actionInfo) {
    context = uuid;
    const action = typeof actionInfo === 'string' ? parse(actionInfo) : actionInfo;
    useAction(action && action.action);
    show(action && action.payload ? action.payload.settings : {});

    socket = new WebSocket('ws://127.0.0.1:' + port);
    socket.addEventListener('open', () => socket.send(JSON.stringify({ event: registerEvent, uuid: uuid })));
    socket.addEventListener('message', (e) => {
      const msg = parse(e.data);
      if (!msg || msg.event !== 'didReceiveSettings') return;
      if (msg.context !== undefined && msg.context !== context) return;
      if (msg.action) useAction(msg.action);
      show(msg.payload ? msg.payload.settings : {});
    });
  };

  bindFields();
  $('add-extra').addEventListener('click', addExtra);
  useAction(null);
  show({});
})();
