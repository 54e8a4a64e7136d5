'use strict';
(function () {
  const schema = window.QIR_LAYOUT_SCHEMA;
  if (!schema) {
    const message = 'Launch Designer from Tessaron.';
    const box = document.createElement('div');
    box.className = 'startup-error';
    box.textContent = message;
    document.body.replaceChildren(box);
    throw new Error(message);
  }
  const info = Object.assign({}, window.QIR_LAYOUT_DESIGNER_INFO || {});
  const bridge = info.nativeBridge === true;
  const PX_PER_MM = 96 / 25.4;
  const PRESETS = { A4: [210, 297], A3: [297, 420], A2: [420, 594], A1: [594, 841] };
  const limits = schema.renderPixelLimits || { minimumSide: 200, maximumSide: 16000, maximumTotal: 64000000 };
  const pageSchema = (schema.properties && schema.properties.page) || {};
  const drawBoundsDefault = !!(pageSchema.properties && pageSchema.properties.drawBounds &&
                               pageSchema.properties.drawBounds.default);

  const state = {
    page: { size: 'A4', orientation: 'landscape', widthMm: 297, heightMm: 210, dpi: 150, horizontalScale: 10000,
            drawBounds: drawBoundsDefault, originX: 0, originY: 0 },
    settings: { snapEnabled: true, gridSize: 5 },
    reportData: { project: 'Project', lineNumber: 'Selected line', coordinateSystem: '', dateFormat: 'yyyy-MM-dd' },
    items: [],
    selectedItemIds: new Set(),
    selectedItemId: null,
    nextItemIndex: 1,
    zoom: 1,
    fitZoom: true,
    interaction: null,
  };
  let nativeOperationPending = false;
  let nativeConnectionLost = false;
  let heartbeatFailures = 0;

  const $ = (id) => document.getElementById(id);
  const round1 = (v) => Math.round(v * 10 + 1e-9) / 10;
  const snap = (v) => state.settings.snapEnabled ? round1(Math.round(v / state.settings.gridSize) * state.settings.gridSize) : round1(v);
  const deepCopy = (v) => JSON.parse(JSON.stringify(v));

  function setFooter(text) { $('footer').textContent = text; }

  // --- Theme --------------------------------------------------------------------------------
  function applyTheme() {
    const theme = info.theme;
    const root = document.documentElement;
    if (theme && typeof theme === 'object') {
      root.classList.toggle('dark', theme.dark === true);
      for (const key of ['panel', 'text', 'base', 'baseText', 'button', 'buttonText', 'border', 'highlight']) {
        if (typeof theme[key] === 'string' && /^#[0-9a-fA-F]{6}$/.test(theme[key]))
          root.style.setProperty('--' + key, theme[key]);
      }
    } else {
      const query = window.matchMedia('(prefers-color-scheme: dark)');
      const follow = () => root.classList.toggle('dark', query.matches);
      follow();
      query.addEventListener('change', follow);
    }
  }

  // --- Items -------------------------------------------------------------------------------
  function sortItems() {
    state.items.sort((a, b) => (a.z || 0) - (b.z || 0));
    state.items.forEach((item, index) => { item.z = index + 1; });
  }

  function recomputeCounter() {
    let largest = 0;
    for (const item of state.items) {
      const id = String(item.id || '');
      const dash = id.lastIndexOf('-');
      if (dash < 0) continue;
      const tail = id.slice(dash + 1);
      if (/^\d+$/.test(tail)) largest = Math.max(largest, Number(tail));
    }
    state.nextItemIndex = largest + 1;
  }

  function constrain(item) {
    item.width = Math.max(1, round1(item.width));
    item.height = Math.max(1, round1(item.height));
    item.x = Math.max(0, round1(item.x));
    item.y = Math.max(0, round1(item.y));
  }

  function addItem(prefix, namePrefix, geometry, extra) {
    const n = state.nextItemIndex++;
    const item = Object.assign({ id: prefix + '-' + n, name: namePrefix + ' ' + n, type: extra.type },
      { x: geometry[0], y: geometry[1], width: geometry[2], height: geometry[3], z: state.items.length + 1,
        visible: true, locked: false }, extra);
    state.items.push(item);
    sortItems();
    select(item.id, false);
    render();
    return item;
  }

  const DATA_NAMES = { profile: 'Profile', section: 'CDI section', auxiliary: 'Auxiliary channels',
                       linecontextmap: 'Line context map', flightpath: 'Flight path map', colourbar: 'CDI colour bar',
                       profilelegend: 'Profile legend', auxiliarylegend: 'Auxiliary legend', cdihistogram: 'CDI histogram' };

  // A data element with its type's default options, linked to the first item it can take data from.
  function addDataItem(type) {
    const rules = (schema.attributes && schema.attributes[type]) || {};
    const options = {};
    for (const key of Object.keys(rules)) {
      const rule = resolveRule(rules[key]);
      if ('default' in rule) options[key] = deepCopy(rule.default);
    }
    const first = (wanted) => state.items.find((item) => item.type === wanted);
    if (type === 'colourbar' || type === 'cdihistogram') options.sectionId = first('section') ? first('section').id : 'CDI section';
    if (type === 'profilelegend') options.profileId = first('profile') ? first('profile').id : 'Profile';
    if (type === 'auxiliarylegend') options.auxiliaryId = first('auxiliary') ? first('auxiliary').id : '';
    if (type === 'section') Object.assign(options, deepCopy(info.sectionDefaults || {}));
    const geometry = [25, 45, 80, 35];
    const panel = state.items.find((item) => PLOTS.includes(item.type));
    if ((type === 'auxiliary' || type === 'linecontextmap') && panel) { geometry[0] = panel.x; geometry[2] = panel.width; }
    const item = addItem('rect', DATA_NAMES[type], geometry, { type, stretch: PLOTS.includes(type), options });
    item.name = DATA_NAMES[type] + ' ' + item.id.slice(5);
    render();
    return item;
  }

  function selectedItems() { return state.items.filter((item) => state.selectedItemIds.has(item.id)); }

  function select(id, toggle) {
    if (!toggle) state.selectedItemIds.clear();
    if (id === null) { state.selectedItemId = null; return; }
    if (toggle && state.selectedItemIds.has(id)) {
      state.selectedItemIds.delete(id);
      state.selectedItemId = [...state.selectedItemIds].pop() || null;
    } else {
      state.selectedItemIds.add(id);
      state.selectedItemId = id;
    }
  }

  function moveLayer(how) {
    const chosen = selectedItems();
    if (chosen.length !== 1) { if (chosen.length > 1) alert('Select one item to change its layer order.'); return; }
    const item = chosen[0];
    if (item.locked) return;
    const index = state.items.indexOf(item);
    state.items.splice(index, 1);
    const target = { backward: Math.max(0, index - 1), forward: Math.min(state.items.length, index + 1),
                     toBack: 0, toFront: state.items.length }[how];
    state.items.splice(target, 0, item);
    state.items.forEach((entry, i) => { entry.z = i + 1; });
    render();
  }

  // --- Text preview ------------------------------------------------------------------------
  function pad(value, width) { return String(value).padStart(width, '0'); }
  function formatDate(format) {
    const now = new Date();
    return format.replace(/yyyy/g, String(now.getFullYear())).replace(/MM/g, pad(now.getMonth() + 1, 2))
                 .replace(/dd/g, pad(now.getDate(), 2));
  }
  function formatNumber(value, format) {
    const match = /^(0?)(\d*)(?:\.(\d+))?f$/.exec(format || '');
    if (!match) return String(value);
    let text = value.toFixed(match[3] ? Number(match[3]) : 6);
    if (match[1] && match[2]) {
      const negative = text.startsWith('-');
      text = (negative ? '-' : '') + text.replace('-', '').padStart(Number(match[2]) - (negative ? 1 : 0), '0');
    }
    return text;
  }
  function previewText(text) {
    return String(text || '').replace(/\$[{(]([^})]*)[})]/g, (whole, expression) => {
      const colon = expression.indexOf(':');
      const key = (colon < 0 ? expression : expression.slice(0, colon)).trim();
      const format = colon < 0 ? '' : expression.slice(colon + 1);
      if (key === 'date') return formatDate(state.reportData.dateFormat || 'yyyy-MM-dd');
      if (key === 'lineNumber') return 'Selected line (automatic)';
      if (key === 'lineDirection') return state.reportData.lineDirection || '>>>>';
      if (key === 'lineAz') {
        const az = typeof state.reportData.lineAz === 'number' ? state.reportData.lineAz : 90.0;
        return format ? formatNumber(az, format) : az.toFixed(1);
      }
      const value = state.reportData[key];
      if (value === undefined) return whole;
      return typeof value === 'number' && format ? formatNumber(value, format) : String(value);
    });
  }

  // --- Page --------------------------------------------------------------------------------
  function setPagePreset(size, orientation) {
    state.page.size = size;
    state.page.orientation = orientation;
    if (size !== 'FitContents') {
      const [w, h] = PRESETS[size] || PRESETS.A4;
      state.page.widthMm = orientation === 'portrait' ? w : h;
      state.page.heightMm = orientation === 'portrait' ? h : w;
    }
    state.page.originX = 0;
    state.page.originY = 0;
    state.fitZoom = true;
  }

  function fitContents() {
    if (state.page.size !== 'FitContents' || state.interaction) return;
    const minSide = Math.ceil(limits.minimumSide * 25.4 / state.page.dpi * 10) / 10;
    const margin = state.settings.gridSize;
    const visible = state.items.filter((item) => item.visible !== false);
    if (!visible.length) {
      state.page.originX = 0; state.page.originY = 0;
      state.page.widthMm = minSide; state.page.heightMm = minSide;
      return;
    }
    const left = Math.min(...visible.map((i) => i.x)), top = Math.min(...visible.map((i) => i.y));
    const right = Math.max(...visible.map((i) => i.x + i.width)), bottom = Math.max(...visible.map((i) => i.y + i.height));
    state.page.originX = round1(Math.max(0, left - margin));
    state.page.originY = round1(Math.max(0, top - margin));
    state.page.widthMm = Math.max(minSide, round1(right + margin - state.page.originX));
    state.page.heightMm = Math.max(minSide, round1(bottom + margin - state.page.originY));
  }

  // --- Rendering ---------------------------------------------------------------------------
  function computeZoom() {
    if (!state.fitZoom || state.interaction) return;
    const ws = $('workspace');
    const zw = (ws.clientWidth - 40) / (state.page.widthMm * PX_PER_MM);
    const zh = (ws.clientHeight - 40) / (state.page.heightMm * PX_PER_MM);
    state.zoom = Math.min(4, Math.max(0.1, Math.min(zw, zh)));
  }

  function placeItem(element, item) {
    const scale = PX_PER_MM * state.zoom;
    element.style.left = ((item.x - state.page.originX) * scale) + 'px';
    element.style.top = ((item.y - state.page.originY) * scale) + 'px';
    element.style.width = (item.width * scale) + 'px';
    element.style.height = (item.height * scale) + 'px';
  }

  const itemElements = new Map();

  function renderCanvas() {
    fitContents();
    computeZoom();
    const page = $('page');
    const scale = PX_PER_MM * state.zoom;
    page.style.width = (state.page.widthMm * scale) + 'px';
    page.style.height = (state.page.heightMm * scale) + 'px';
    page.classList.toggle('grid', state.settings.snapEnabled);
    const step = state.settings.gridSize * scale;
    page.style.backgroundSize = step + 'px ' + step + 'px';
    page.style.backgroundPosition = (-state.page.originX * scale) + 'px ' + (-state.page.originY * scale) + 'px';
    itemElements.clear();
    const children = [];
    for (const item of state.items) {
      if (item.visible === false) continue;
      const element = document.createElement('div');
      element.className = 'item' + (item.type === 'text' ? ' text' : '') + (item.type === 'image' ? ' image' : '');
      if (item.type === 'image' && item.border) element.classList.add('image-border');
      element.classList.toggle('selected', state.selectedItemIds.has(item.id));
      element.classList.toggle('locked', !!item.locked);
      element.classList.toggle('bounds', !!state.page.drawBounds);
      element.dataset.id = item.id;
      if (item.type === 'text') {
        element.textContent = previewText(item.text);
        element.style.fontSize = ((item.fontSize || 11) * 96 / 72 * state.zoom) + 'px';
        element.style.fontWeight = item.bold ? 'bold' : 'normal';
        element.style.textAlign = item.align || 'left';
      } else if (item.type === 'image' && typeof item.src === 'string' && item.src.startsWith('data:image/')) {
        const img = document.createElement('img');
        img.src = item.src;
        img.alt = '';
        img.style.objectFit = item.preserveAspect ? 'contain' : 'fill';
        element.appendChild(img);
      } else {
        dataItemContent(element, item);
      }
      placeItem(element, item);
      if (state.selectedItemId === item.id && !item.locked && state.selectedItemIds.size === 1) {
        for (const handle of ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w']) {
          const h = document.createElement('div');
          h.className = 'handle';
          h.dataset.handle = handle;
          h.style.left = handle.includes('w') ? '-4px' : handle.includes('e') ? 'calc(100% - 4px)' : 'calc(50% - 4px)';
          h.style.top = handle.includes('n') ? '-4px' : handle.includes('s') ? 'calc(100% - 4px)' : 'calc(50% - 4px)';
          h.style.cursor = handle + '-resize';
          element.appendChild(h);
        }
      }
      itemElements.set(item.id, element);
      children.push(element);
    }
    page.replaceChildren(...children);
  }

  // What a data item shows on the page: its name, then what it draws from.
  function dataItemContent(element, item) {
    const options = item.options || {};
    const lines = [String(item.name || item.id) + (item.stretch ? ' (grows with scale)' : '')];
    const sourceName = (key) => {
      const source = state.items.find((other) => other.id === options[key]);
      return source ? String(source.name || source.id) : 'Choose a source';
    };
    if (item.type === 'colourbar') {
      const section = state.items.find((other) => other.id === options.sectionId && other.type === 'section');
      const sectionOptions = (section && section.options) || {};
      const lut = (info.luts || []).find((entry) => String(entry.path) === String(sectionOptions.colourLutPath || ''));
      let colours = lut && Array.isArray(lut.colours) ? lut.colours.map(String) : [];
      if (sectionOptions.invertLut) colours = colours.slice().reverse();
      if (colours.length) {
        const bar = document.createElement('div');
        bar.className = 'colourbar-preview';
        const direction = options.orientation === 'Vertical' ? 'to top' : 'to right';
        bar.style.background = 'linear-gradient(' + direction + ', ' + (colours.length > 1 ? colours : [colours[0], colours[0]]).join(', ') + ')';
        element.classList.add('with-preview');
        element.appendChild(bar);
      }
      const units = String(options.units || '').trim();
      lines.push(units || String(sectionOptions.displayDataType || ''));
    } else if (item.type === 'auxiliary') {
      const channels = Array.isArray(options.channels) ? options.channels : [];
      lines.push(channels.length ? channels.map((channel) => String(channel.field) + (channel.rightAxis ? ' (RHS)' : '')).join(', ')
                                 : 'Select auxiliary channels');
    } else if (item.type === 'linecontextmap') {
      lines.push('Background: ' + String(options.background || ''), 'Map preview is rendered by Tessaron');
    } else if (item.type === 'profilelegend' || item.type === 'auxiliarylegend' || item.type === 'cdihistogram') {
      const titles = { profilelegend: ['Profile legend', 'profileId'], auxiliarylegend: ['Auxiliary legend', 'auxiliaryId'],
                       cdihistogram: ['CDI histogram', 'sectionId'] };
      const [title, key] = titles[item.type];
      lines[0] = title;
      lines.push(sourceName(key));
    }
    const label = document.createElement('div');
    label.className = 'item-label';
    label.textContent = lines.filter((line) => line !== '').join('\n');
    element.appendChild(label);
  }

  function renderLayers() {
    const rows = [];
    for (const item of [...state.items].reverse()) {
      const row = document.createElement('li');
      row.dataset.id = item.id;
      row.classList.toggle('selected', state.selectedItemIds.has(item.id));
      const pick = document.createElement('button');
      pick.className = 'pick';
      const name = document.createElement('span');
      name.textContent = String(item.name || item.id);
      const detail = document.createElement('small');
      detail.textContent = String(item.type) + ' \u2022 z: ' + item.z;
      pick.append(name, detail);
      pick.addEventListener('click', (event) => { select(item.id, event.ctrlKey); render(); });
      const hide = document.createElement('button');
      hide.textContent = item.visible === false ? 'Show' : 'Hide';
      hide.addEventListener('click', () => { item.visible = item.visible === false; render(); });
      const lock = document.createElement('button');
      lock.textContent = item.locked ? 'Unlock' : 'Lock';
      lock.addEventListener('click', () => { item.locked = !item.locked; render(); });
      row.append(pick, hide, lock);
      rows.push(row);
    }
    if (!rows.length) {
      const empty = document.createElement('li');
      empty.textContent = 'No items yet.';
      rows.push(empty);
    }
    $('layers').replaceChildren(...rows);
  }

  function labelled(label, input, tooltip) {
    const wrap = document.createElement('label');
    const caption = document.createElement('span');
    caption.textContent = label;
    if (tooltip) wrap.title = tooltip;
    input.dataset.field = label;
    wrap.append(caption, input);
    return wrap;
  }

  function field(label, value, type, commit) {
    let input;
    if (type === 'textarea') {
      input = document.createElement('textarea');
      input.value = value === undefined ? '' : String(value);
    } else {
      input = document.createElement('input');
      input.type = type;
      if (type === 'checkbox') input.checked = !!value; else input.value = value === undefined || value === null ? '' : String(value);
      if (type === 'number') input.step = '0.1';
    }
    input.addEventListener('change', () => {
      if (type === 'checkbox') return commit(input.checked);
      if (type === 'number') {
        const number = Number(input.value);
        if (input.value.trim() === '' || !Number.isFinite(number)) { render(); return undefined; }
        return commit(number);
      }
      return commit(input.value);
    });
    return labelled(label, input);
  }

  function choice(label, value, entries, commit) {
    const input = document.createElement('select');
    for (const [key, text, disabled] of entries) {
      const option = document.createElement('option');
      option.value = key;
      option.textContent = text;
      option.disabled = !!disabled;
      input.appendChild(option);
    }
    input.value = value === undefined || value === null ? '' : String(value);
    input.addEventListener('change', () => commit(input.value));
    return labelled(label, input);
  }

  function editItem(item, change) {
    change(item);
    constrain(item);
    sortItems();
    render();
  }

  // An option value is kept only when its rule accepts it.
  function editOption(item, key, rule, value) {
    try {
      validateValue(value, rule, String(item.name) + '.' + key);
    } catch (error) {
      alert(error.message);
      render();
      return;
    }
    item.options = Object.assign({}, item.options, { [key]: value });
    render();
  }

  function optionKeys(type) {
    const rules = (schema.attributes && schema.attributes[type]) || {};
    const ordered = [];
    for (const group of (schema.propertyGroups && schema.propertyGroups[type]) || [])
      for (const key of group.keys || []) if (rules[key] && !ordered.some((entry) => entry.key === key))
        ordered.push({ key, group: ordered.some((entry) => entry.group === group.label) ? null : group.label });
    for (const key of Object.keys(rules)) if (!ordered.some((entry) => entry.key === key)) ordered.push({ key, group: null });
    return ordered;
  }

  const SOURCES = { sectionId: 'section', profileId: 'profile', auxiliaryId: 'auxiliary' };
  const DEFAULT_CHANNEL = { rightAxis: false, colour: '#004477', nullEnabled: false, nullValue: -99999 };

  function projectChannel(name) {
    const known = (info.auxiliaryChannels || []).find((channel) => channel.field === name);
    return known ? deepCopy(known) : Object.assign({ field: name }, DEFAULT_CHANNEL);
  }

  function channelsEditor(item, rule) {
    const box = document.createElement('div');
    const channels = (item.options && item.options.channels) || [];
    const used = channels.map((channel) => channel.field);
    const names = [...new Set([...(info.auxiliaryChannels || []).map((channel) => channel.field), ...used])].sort();
    const heading = document.createElement('div');
    heading.textContent = 'Available channels (' + names.length + ')';
    box.appendChild(heading);
    const unused = names.filter((name) => !used.includes(name));
    const list = document.createElement('select');
    list.id = 'availableChannels';
    list.size = Math.max(2, Math.min(6, unused.length));
    for (const name of unused) {
      const option = document.createElement('option');
      option.value = name;
      option.textContent = name;
      list.appendChild(option);
    }
    if (!unused.length) {
      const none = document.createElement('div');
      none.textContent = 'All listed channels selected';
      box.appendChild(none);
    } else {
      box.appendChild(list);
    }
    const store = (next) => editOption(item, 'channels', rule, next);
    const add = (name) => {
      if (channels.length >= (rule.maxItems || 32)) { alert('A plot can contain at most 32 auxiliary channels.'); return; }
      if (!name) { alert('Choose an available channel, or use Add channel by name.'); return; }
      if (used.includes(name)) { alert('This channel is already selected.'); return; }
      store([...deepCopy(channels), projectChannel(name)]);
    };
    const addSelected = document.createElement('button');
    addSelected.textContent = 'Add selected channel';
    addSelected.addEventListener('click', () => add(list.value));
    box.appendChild(addSelected);
    channels.forEach((channel, index) => {
      const row = document.createElement('div');
      row.className = 'channel';
      const change = (patch) => {
        const next = deepCopy(channels);
        next[index] = Object.assign(next[index], patch);
        store(next);
      };
      const pickChannel = (v) => {
        const name = String(v).trim();
        const known = projectChannel(name);
        change({ field: name, colour: known.colour, nullEnabled: known.nullEnabled, nullValue: known.nullValue });
      };
      row.append(
        names.length ? choice('Channel', channel.field, [['', 'Choose a channel...'], ...names.map((name) => [name, name])], pickChannel)
                     : field('Channel', channel.field, 'text', pickChannel),
        field('RHS Y axis', channel.rightAxis, 'checkbox', (v) => change({ rightAxis: v })),
        field('Colour', channel.colour, 'color', (v) => change({ colour: v })),
        field('Exclude null value', channel.nullEnabled, 'checkbox', (v) => change({ nullEnabled: v })),
        field('Null value', channel.nullValue, 'number', (v) => change({ nullValue: v })));
      const remove = document.createElement('button');
      remove.textContent = 'Remove channel';
      remove.addEventListener('click', () => store(channels.filter((_, i) => i !== index)));
      row.appendChild(remove);
      box.appendChild(row);
    });
    const byName = document.createElement('button');
    byName.textContent = 'Add channel by name...';
    byName.addEventListener('click', () => {
      const name = prompt('Auxiliary channel name:');
      if (name !== null) add(name.trim());
    });
    box.appendChild(byName);
    return box;
  }

  function optionControl(item, key, rule) {
    const value = (item.options || {})[key];
    const label = String(rule.label || key) + (rule.supported === false ? ' [ignored on export]' : '');
    const commit = (v) => editOption(item, key, rule, v);
    let control;
    if (key === 'channels' && item.type === 'auxiliary') return channelsEditor(item, rule);
    const luts = info.luts || [];
    const channelNames = (info.auxiliaryChannels || []).map((channel) => channel.field);
    const components = info.components || [];
    if (key === 'colourLutPath' && luts.length) {
      const current = value === undefined || value === null ? '' : String(value);
      const entries = luts.map((lut) => [String(lut.path), String(lut.name || lut.path)]);
      if (!entries.some(([path]) => path === current)) entries.unshift([current, current || 'Default']);
      control = choice(label, current, entries, commit);
      const preview = document.createElement('div');
      preview.className = 'lut-preview';
      const chosen = luts.find((lut) => String(lut.path) === current);
      const colours = chosen && Array.isArray(chosen.colours) ? chosen.colours : [];
      if (colours.length) preview.style.background = 'linear-gradient(to right, ' + (colours.length > 1 ? colours : [colours[0], colours[0]]).join(', ') + ')';
      control.appendChild(preview);
    } else if (key === 'txHeightField') {
      const current = value === undefined || value === null ? '' : String(value);
      const names = [...new Set([...channelNames, ...(current ? [current] : [])])].sort();
      if (names.length) {
        control = choice(label, current, [['', 'Off'], ...names.map((name) => [name, name])], (v) => {
          const known = (info.auxiliaryChannels || []).find((channel) => channel.field === v);
          if (!known) { commit(v); return; }
          // The channel's own display settings come with it.
          const next = Object.assign({}, item.options, { txHeightField: v, txHeightColour: known.colour,
                                                         txHeightNullEnabled: !!known.nullEnabled,
                                                         txHeightNullValue: known.nullValue });
          try {
            for (const [name, entry] of Object.entries(next))
              if (schema.attributes[item.type][name]) validateValue(entry, schema.attributes[item.type][name], String(item.name) + '.' + name);
          } catch (error) { alert(error.message); render(); return; }
          item.options = next;
          render();
        });
      } else {
        control = field(label, current, 'text', commit);
        control.querySelector('input').placeholder = 'Height channel name (empty = off)';
      }
    } else if (key === 'hiddenComponents' && components.length) {
      const hidden = Array.isArray(value) ? value.map(String) : [];
      const isHidden = (name) => hidden.some((entry) => entry.toLowerCase() === name.toLowerCase());
      const listed = [...components.map(String)];
      for (const name of hidden) if (!listed.some((entry) => entry.toLowerCase() === name.toLowerCase())) listed.push(name);
      control = document.createElement('fieldset');
      control.className = 'components';
      const legend = document.createElement('legend');
      legend.textContent = 'Visible components (checked = shown)';
      control.appendChild(legend);
      for (const name of listed)
        control.appendChild(field(name, !isHidden(name), 'checkbox', (shown) => {
          const rest = hidden.filter((entry) => entry.toLowerCase() !== name.toLowerCase());
          commit(shown ? rest : [...rest, name]);
        }));
    } else if (SOURCES[key]) {
      const entries = [['', 'Choose a source...'], ...state.items.filter((other) => other.type === SOURCES[key])
        .map((other) => [other.id, String(other.name || other.id)])];
      control = choice(label, value, entries, commit);
    } else if (key === 'doiMode' && Array.isArray(rule.enum) && info.doiAvailable === false) {
      control = choice(label, value, rule.enum.map((entry) => [entry, entry === 'Off' ? entry : entry + ' (no DOI configured)', entry !== 'Off']), commit);
    } else if (Array.isArray(rule.enum)) {
      control = choice(label, value, rule.enum.map((entry) => [entry, String(entry)]), (v) => {
        const typed = rule.enum.find((entry) => String(entry) === v);
        commit(typed === undefined ? v : typed);
      });
    } else if (rule.type === 'boolean') {
      control = field(label, value, 'checkbox', commit);
    } else if (rule.type === 'array') {
      control = field(label, JSON.stringify(value === undefined ? [] : value), 'text', (v) => {
        let parsed;
        try { parsed = JSON.parse(v); } catch (error) { alert('Invalid value at ' + String(item.name) + '.' + key); render(); return; }
        commit(parsed);
      });
    } else if (rule.type === 'number' || rule.type === 'integer') {
      control = field(label, value, 'number', commit);
    } else if (key === 'txHeightColour') {
      control = field(label, value, 'color', commit);
    } else {
      control = field(label, value, 'text', commit);
    }
    if (rule.tooltip) control.title = rule.tooltip;
    return control;
  }

  function note(text, className = 'hint') {
    const element = document.createElement('p');
    element.className = className;
    element.textContent = text;
    return element;
  }

  function renderProperties() {
    const box = $('properties');
    const chosen = selectedItems();
    if (chosen.length > 1) {
      const locked = chosen.filter((item) => item.locked).length;
      box.replaceChildren(
        note(chosen.length + ' items selected' + (locked ? ' (' + locked + ' locked).' : ''), ''),
        note('Drag a selected item or use arrow keys to move them together. Locked items do not move.'),
        note('Ctrl+click toggles selection; select one item to edit its properties.'));
      return;
    }
    const item = chosen[0];
    if (!item) {
      box.replaceChildren(note('Select an item to edit properties.', ''));
      return;
    }
    const form = document.createElement('div');
    form.className = 'props';
    const type = document.createElement('input');
    type.value = String(item.type);
    type.readOnly = true;
    form.append(
      field('Name', item.name, 'text', (v) => editItem(item, (it) => { it.name = v; })),
      labelled('Type', type),
      field('X (mm)', item.x, 'number', (v) => editItem(item, (it) => { it.x = v; })),
      field('Y (mm)', item.y, 'number', (v) => editItem(item, (it) => { it.y = v; })),
      field('Width (mm)', item.width, 'number', (v) => editItem(item, (it) => { it.width = v; })),
      field('Height (mm)', item.height, 'number', (v) => editItem(item, (it) => { it.height = v; })),
      field('Z order', item.z, 'number', (v) => editItem(item, (it) => { it.z = Math.max(1, Math.round(v)); })),
      field('Visible', item.visible !== false, 'checkbox', (v) => editItem(item, (it) => { it.visible = v; })),
      field('Locked', !!item.locked, 'checkbox', (v) => editItem(item, (it) => { it.locked = v; })),
      field('Grow with line length (RHS plots)', !!item.stretch, 'checkbox', (v) => editItem(item, (it) => { it.stretch = v; })));
    if (item.type === 'text') {
      form.append(
        field('Text', item.text, 'textarea', (v) => editItem(item, (it) => { it.text = v; })),
        field('Font size (pt)', item.fontSize, 'number', (v) => editItem(item, (it) => { it.fontSize = Math.max(6, Math.round(v)); })),
        choice('Align', item.align || 'left', [['left', 'Left'], ['center', 'Center'], ['right', 'Right']],
               (v) => editItem(item, (it) => { it.align = v; })),
        field('Bold', !!item.bold, 'checkbox', (v) => editItem(item, (it) => { it.bold = v; })));
    }
    if (item.type === 'image') {
      form.append(
        field('Image source', item.src, 'text', (v) => {
          if (!String(v).startsWith('data:image/')) { alert('Image source must be a data:image/ URL.'); render(); return; }
          editItem(item, (it) => { it.src = v; });
        }),
        field('Preserve aspect ratio', !!item.preserveAspect, 'checkbox', (v) => editItem(item, (it) => { it.preserveAspect = v; })),
        field('Border', !!item.border, 'checkbox', (v) => editItem(item, (it) => { it.border = v; })));
    }
    const rules = schema.attributes && schema.attributes[item.type];
    const parts = [form];
    if (rules) {
      parts.push(note('Rendering attributes', 'group'));
      const options = document.createElement('div');
      options.className = 'props';
      for (const { key, group } of optionKeys(item.type)) {
        if (group) options.appendChild(note(group, 'group'));
        options.appendChild(optionControl(item, key, resolveRule(rules[key])));
      }
      parts.push(options, note('These values are a snapshot, not live project preferences. Deferred values are saved but ignored during export for now.'));
    }
    parts.push(note('Template placeholders remain stored in text. Shift+drag temporarily disables snapping.'));
    box.replaceChildren(...parts);
  }

  const TEMPLATE_ORDER = ['project', 'lineNumber', 'lineAz', 'lineDirection', 'coordinateSystem', 'dateFormat'];
  const AUTOMATIC = {
    lineNumber: ['Line number (${lineNumber}, automatic)', 'Selected line at export'],
    lineAz: ['Line azimuth (${lineAz}, automatic)', 'Selected line azimuth at export'],
    lineDirection: ['Line direction (${lineDirection}, automatic)', 'Selected line direction (<<<< or >>>>) at export'],
  };

  function renderTemplateData() {
    const rows = [];
    const keys = Object.keys(state.reportData).filter((key) => key !== 'date');
    keys.sort((a, b) => {
      const ia = TEMPLATE_ORDER.indexOf(a), ib = TEMPLATE_ORDER.indexOf(b);
      return (ia < 0 ? TEMPLATE_ORDER.length : ia) - (ib < 0 ? TEMPLATE_ORDER.length : ib);
    });
    const addFields = (object, prefix) => {
      for (const key of keys.length && object === state.reportData ? keys : Object.keys(object)) {
        const path = prefix ? prefix + '.' + key : key;
        const value = object[key];
        if (AUTOMATIC[path]) {
          const input = document.createElement('input');
          input.value = AUTOMATIC[path][1];
          input.readOnly = true;
          rows.push(labelled(AUTOMATIC[path][0], input));
        } else if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
          addFields(value, path);
        } else if (Array.isArray(value)) {
          rows.push(field(path, value.join(', '), 'text', (v) => {
            object[key] = String(v).split(',').map((entry) => entry.trim()).filter((entry) => entry);
            render();
          }));
        } else {
          const type = typeof value === 'number' ? 'number' : typeof value === 'boolean' ? 'checkbox' : 'text';
          const control = field(path === 'dateFormat' ? 'Date format (${date})' : path, value, type, (v) => { object[key] = v; render(); });
          if (path === 'dateFormat') control.title = 'Tokens: yyyy, MM (month), dd. Example: ' + formatDate(String(value));
          rows.push(control);
        }
      }
    };
    addFields(state.reportData, '');
    $('templateData').replaceChildren(...rows);
  }

  // The page as it is: a preset's name only while the page has the preset's size, so a page made
  // as tall as its rows need never reads as A4.
  function pageLabelText(page) {
    const mm = (v) => String(Math.round(v * 10) / 10);
    const size = '(' + mm(page.widthMm) + ' \u00d7 ' + mm(page.heightMm) + ' mm)';
    if (page.size === 'FitContents') return 'Contents ' + size;
    const preset = PRESETS[page.size];
    if (preset) {
      const [w, h] = page.orientation === 'portrait' ? preset : [preset[1], preset[0]];
      if (Math.abs(w - page.widthMm) < 0.05 && Math.abs(h - page.heightMm) < 0.05) {
        const orientation = page.orientation.charAt(0).toUpperCase() + page.orientation.slice(1);
        return page.size + ' ' + orientation + ' ' + size;
      }
    }
    return 'Custom ' + size;
  }

  function syncToolbar() {
    $('pageLabel').textContent = pageLabelText(state.page);
    $('pageSize').value = state.page.size;
    $('orientation').value = state.page.orientation;
    $('orientation').disabled = state.page.size === 'FitContents';
    $('dpi').value = String(state.page.dpi);
    $('horizontalScale').value = String(state.page.horizontalScale);
    $('drawBounds').checked = !!state.page.drawBounds;
    $('snap').checked = state.settings.snapEnabled;
    $('gridSize').value = String(state.settings.gridSize);
  }

  function render() {
    renderCanvas();
    renderLayers();
    renderProperties();
    renderTemplateData();
    syncToolbar();
  }

  // --- Pointer -----------------------------------------------------------------------------
  function pointerMm(event) {
    const rect = $('page').getBoundingClientRect();
    const scale = PX_PER_MM * state.zoom;
    return { x: (event.clientX - rect.left) / scale, y: (event.clientY - rect.top) / scale };
  }

  $('page').addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || nativeConnectionLost) return;
    const target = event.target.closest('.item');
    const start = pointerMm(event);
    if (!target) {
      if (!event.ctrlKey) select(null, false);
      render();
      state.interaction = { kind: 'band', start, base: new Set(state.selectedItemIds), element: null };
      $('page').setPointerCapture(event.pointerId);
      return;
    }
    const item = state.items.find((entry) => entry.id === target.dataset.id);
    const handle = event.target.dataset.handle;
    if (event.ctrlKey) { select(item.id, true); render(); return; }
    if (!state.selectedItemIds.has(item.id)) { select(item.id, false); render(); }
    if (item.locked) return;
    if (handle) {
      state.interaction = { kind: 'resize', handle, item, start, from: { x: item.x, y: item.y, width: item.width, height: item.height } };
    } else {
      state.interaction = { kind: 'drag', start, moving: movableSelection(), started: false };
    }
    $('page').setPointerCapture(event.pointerId);
  });

  // Moves items from their recorded start positions; the step is snapped on the lowest of them in
  // the stacking order, and the group stops at the page's top and left edges.
  function moveGroup(moving, dx0, dy0, free) {
    const lowest = moving[0];
    if (!lowest) return;
    let dx = dx0 === 0 ? 0 : (free ? round1(lowest.x + dx0) : snap(lowest.x + dx0)) - lowest.x;
    let dy = dy0 === 0 ? 0 : (free ? round1(lowest.y + dy0) : snap(lowest.y + dy0)) - lowest.y;
    dx = Math.max(dx, -Math.min(...moving.map((m) => m.x)));
    dy = Math.max(dy, -Math.min(...moving.map((m) => m.y)));
    for (const entry of moving) {
      entry.item.x = round1(entry.x + dx);
      entry.item.y = round1(entry.y + dy);
      const element = itemElements.get(entry.item.id);
      if (element) placeItem(element, entry.item);
    }
  }

  function movableSelection() {
    return selectedItems().filter((entry) => entry.visible !== false && !entry.locked)
      .map((entry) => ({ item: entry, x: entry.x, y: entry.y }));
  }

  $('page').addEventListener('pointermove', (event) => {
    const action = state.interaction;
    if (!action) return;
    const now = pointerMm(event);
    const dx0 = now.x - action.start.x, dy0 = now.y - action.start.y;
    if (action.kind === 'band') {
      if (Math.abs(dx0) + Math.abs(dy0) <= 0.5) return;
      const clamp = (v, max) => Math.min(max, Math.max(0, v));
      const left = clamp(Math.min(action.start.x, now.x), state.page.widthMm);
      const right = clamp(Math.max(action.start.x, now.x), state.page.widthMm);
      const top = clamp(Math.min(action.start.y, now.y), state.page.heightMm);
      const bottom = clamp(Math.max(action.start.y, now.y), state.page.heightMm);
      if (!action.element) {
        action.element = document.createElement('div');
        action.element.className = 'band';
        $('page').appendChild(action.element);
      }
      const scale = PX_PER_MM * state.zoom;
      Object.assign(action.element.style, { left: left * scale + 'px', top: top * scale + 'px',
                                            width: (right - left) * scale + 'px', height: (bottom - top) * scale + 'px' });
      const ox = state.page.originX, oy = state.page.originY;
      state.selectedItemIds = new Set(action.base);
      for (const item of state.items) {
        if (item.visible === false) continue;
        const x = item.x - ox, y = item.y - oy;
        if (x < right && x + item.width > left && y < bottom && y + item.height > top) state.selectedItemIds.add(item.id);
      }
      state.selectedItemId = [...state.selectedItemIds].pop() || null;
      for (const [id, element] of itemElements) element.classList.toggle('selected', state.selectedItemIds.has(id));
      return;
    }
    if (action.kind === 'drag') {
      if (!action.started && Math.abs(dx0) + Math.abs(dy0) < 0.5) return;
      action.started = true;
      moveGroup(action.moving, dx0, dy0, event.shiftKey || !state.settings.snapEnabled);
    } else {
      const f = action.from, item = action.item, h = action.handle;
      const edge = (v) => Math.max(0, event.shiftKey ? round1(v) : snap(v));
      let left = f.x, right = f.x + f.width, top = f.y, bottom = f.y + f.height;
      if (h.includes('w')) left = edge(left + dx0);
      if (h.includes('e')) right = edge(right + dx0);
      if (h.includes('n')) top = edge(top + dy0);
      if (h.includes('s')) bottom = edge(bottom + dy0);
      if (right - left < 1) { if (h.includes('w')) left = right - 1; else right = left + 1; }
      if (bottom - top < 1) { if (h.includes('n')) top = bottom - 1; else bottom = top + 1; }
      item.x = round1(left); item.y = round1(top); item.width = round1(right - left); item.height = round1(bottom - top);
      const element = itemElements.get(item.id);
      if (element) placeItem(element, item);
    }
  });

  function endInteraction() {
    if (!state.interaction) return;
    const action = state.interaction;
    state.interaction = null;
    if (action.kind === 'resize') constrain(action.item);
    render();
  }
  $('page').addEventListener('pointerup', endInteraction);
  $('page').addEventListener('pointercancel', endInteraction);

  // --- Serialisation and checks -------------------------------------------------------------
  function serializeLayout() {
    if (document.activeElement && document.activeElement.dataset && document.activeElement.dataset.field)
      document.activeElement.dispatchEvent(new Event('change'));
    fitContents();
    return {
      contract: schema.contract,
      version: schema.version,
      page: { size: state.page.size, orientation: state.page.orientation, width: state.page.widthMm,
              height: state.page.heightMm, dpi: state.page.dpi, horizontalScale: state.page.horizontalScale,
              drawBounds: state.page.drawBounds },
      settings: { snapEnabled: state.settings.snapEnabled, gridSize: state.settings.gridSize },
      reportData: deepCopy(state.reportData),
      items: state.items.map(deepCopy),
    };
  }

  function resolveRule(rule) {
    if (rule && typeof rule.$ref === 'string' && rule.$ref.startsWith('#/')) {
      let node = schema;
      for (const part of rule.$ref.slice(2).split('/')) node = node ? node[part] : undefined;
      return node || {};
    }
    return rule || {};
  }

  function validateValue(value, rawRule, path) {
    const rule = resolveRule(rawRule);
    const fail = () => { throw new Error('Invalid value at ' + path); };
    if ('const' in rule && JSON.stringify(value) !== JSON.stringify(rule.const)) fail();
    if (Array.isArray(rule.enum) && !rule.enum.some((entry) => JSON.stringify(entry) === JSON.stringify(value))) fail();
    if (rule.type === 'boolean' && typeof value !== 'boolean') fail();
    if (rule.type === 'string') {
      if (typeof value !== 'string') fail();
      if (rule.pattern && !new RegExp(rule.pattern).test(value)) fail();
    }
    if (rule.type === 'number' || rule.type === 'integer') {
      if (typeof value !== 'number' || !Number.isFinite(value)) fail();
      if (rule.type === 'integer' && !Number.isInteger(value)) fail();
      if (typeof rule.minimum === 'number' && value < rule.minimum) fail();
      if (typeof rule.maximum === 'number' && value > rule.maximum) fail();
      if (typeof rule.exclusiveMinimum === 'number' && !(value > rule.exclusiveMinimum)) fail();
    }
    if (rule.type === 'object' || rule.properties) {
      if (value === null || typeof value !== 'object' || Array.isArray(value)) fail();
      for (const key of rule.required || [])
        if (!(key in value)) throw new Error('Missing ' + path + '.' + key);
      for (const key of Object.keys(value)) {
        if (rule.properties && rule.properties[key]) validateValue(value[key], rule.properties[key], path + '.' + key);
        else if (rule.additionalProperties === false) throw new Error('Unknown ' + path + '.' + key);
      }
    }
    if (rule.type === 'array') {
      if (!Array.isArray(value)) fail();
      if (typeof rule.minItems === 'number' && value.length < rule.minItems) fail();
      if (typeof rule.maxItems === 'number' && value.length > rule.maxItems) fail();
      if (rule.items) value.forEach((entry, index) => validateValue(entry, rule.items, path + '[' + index + ']'));
    }
  }

  const PLOTS = ['profile', 'section', 'auxiliary', 'linecontextmap'];
  const pixels = (mm, dpi) => Math.floor(mm * dpi / 25.4 + 0.5);

  function validateLayout(layout) {
    validateValue(layout, schema, 'layout');
    const dpi = layout.page.dpi, f = dpi / 25.4;
    const w = layout.page.width * f, h = layout.page.height * f;
    if (w < limits.minimumSide || h < limits.minimumSide || w > limits.maximumSide || h > limits.maximumSide ||
        w * h > limits.maximumTotal)
      throw new Error('Layout must be ' + limits.minimumSide + '-' + limits.maximumSide + ' pixels per side and at most ' +
                      (limits.maximumTotal / 1000000) + ' million pixels.');
    const format = layout.reportData.dateFormat;
    if (typeof format !== 'string' || !format || !/^[\s./_-]*$/.test(format.replace(/yyyy|MM|dd/g, '')))
      throw new Error('Date format must use yyyy, MM and dd with separators, for example yyyy-MM-dd.');
    const ids = new Set();
    const scaled = layout.page.horizontalScale > 0;
    let previousPanel = null;
    for (const item of layout.items) {
      const name = String(item.name);
      if (!item.id || ids.has(item.id)) throw new Error('Empty or duplicate item id');
      ids.add(item.id);
      if ((item.x + item.width) * f > limits.maximumSide || (item.y + item.height) * f > limits.maximumSide ||
          item.width * item.height * f * f > limits.maximumTotal)
        throw new Error(name + ': geometry exceeds the rendering pixel limits.');
      const rules = (schema.attributes && schema.attributes[item.type]) || {};
      const options = item.options || {};
      for (const key of Object.keys(options))
        if (!rules[key]) throw new Error('Unknown ' + item.type + ' option ' + key);
      if (item.options) for (const key of Object.keys(rules)) validateValue(options[key], rules[key], name + '.' + key);
      if (item.type === 'profile' && (options.endChannel < options.startChannel ||
          (!options.amplitudeAutoRange && !(options.amplitudeMax > options.amplitudeMin))))
        throw new Error(name + ': invalid channel/amplitude range');
      if (item.type === 'auxiliary') {
        const fields = (options.channels || []).map((channel) => String(channel.field || '').trim());
        if (fields.some((entry) => !entry) || new Set(fields).size !== fields.length)
          throw new Error(name + ': choose unique auxiliary channel names.');
        if (item.visible !== false && !fields.length) throw new Error(name + ': select at least one auxiliary channel.');
      }
      if (item.visible === false) continue;
      const W = pixels(item.width, dpi), H = pixels(item.height, dpi);
      if (PLOTS.includes(item.type)) {
        const wide = (item.type === 'profile' && options.showTau) ||
                     (item.type === 'auxiliary' && (options.channels || []).some((c) => c.rightAxis));
        if (W < (wide ? 300 : 200) || H < (options.showCoordinates ? 170 : 120))
          throw new Error(name + ': plot is too small for its axis labels at this DPI.');
        if (scaled) {
          if (!item.stretch) throw new Error(name + ': scaled plots must grow with line length');
          const geometry = [Math.floor(item.x * f + 0.5), Math.floor(item.width * f + 0.5)];
          if (previousPanel && (previousPanel[0] !== geometry[0] || previousPanel[1] !== geometry[1]))
            throw new Error('Scaled profile, section, auxiliary and line context map panels must share X and Width. ' +
                            'Set the same geometry in Properties before saving.');
          previousPanel = geometry;
        }
      }
      if (item.type === 'colourbar') {
        const n = (options.tickCount || 2) - 1;
        const ok = options.orientation === 'Vertical' ? H >= Math.max(85, 63 + 22 * n) && W >= 115
                                                      : H >= 85 && W >= Math.max(100, 16 + 60 * n);
        if (!ok) throw new Error(name + ': colour bar is too small for its labels.');
      }
      if (item.type === 'cdihistogram' && (W < 250 || H < 180))
        throw new Error(name + ': histogram needs at least 250 by 180 pixels.');
      if ((item.type === 'profilelegend' || item.type === 'auxiliarylegend') && (W < 150 || H < 40))
        throw new Error(name + ': profile legend needs at least 150 by 40 pixels.');
      if (item.type === 'flightpath') {
        const s = options.rotateNorthingLabels ? 48 : 95;
        const needW = 40 + (options.northingLabels === 'Both' ? 2 * s : options.northingLabels === 'None' ? 24 : s + 12);
        const needH = 40 + (options.eastingLabels === 'Both' ? 90 : options.eastingLabels === 'None' ? 24 : 57);
        if (W < needW || H < needH) throw new Error(name + ': map is too small for the selected coordinate axes.');
      }
    }
    if (scaled && previousPanel === null)
      throw new Error('Scaled layouts need a visible profile, section, auxiliary or line context map plot.');
    const sources = { colourbar: ['section', 'sectionId', 'CDI section'], cdihistogram: ['section', 'sectionId', 'CDI section'],
                      profilelegend: ['profile', 'profileId', 'profile'], auxiliarylegend: ['auxiliary', 'auxiliaryId', 'auxiliary plot'] };
    for (const item of layout.items) {
      const source = sources[item.type];
      if (!source || item.visible === false) continue;
      const wanted = (item.options || {})[source[1]];
      if (!layout.items.some((other) => other.type === source[0] && other.visible !== false && other.id === wanted))
        throw new Error(String(item.name) + ': choose a visible source ' + source[2] + '.');
    }
  }

  function loadLayout(layout) {
    const page = layout.page || {};
    setPagePreset(page.size || 'A4', page.orientation || 'landscape');
    if (typeof page.width === 'number') state.page.widthMm = page.width;
    if (typeof page.height === 'number') state.page.heightMm = page.height;
    if (typeof page.dpi === 'number') state.page.dpi = page.dpi;
    if (typeof page.horizontalScale === 'number') state.page.horizontalScale = page.horizontalScale;
    state.page.drawBounds = typeof page.drawBounds === 'boolean' ? page.drawBounds : drawBoundsDefault;
    const settings = layout.settings || {};
    state.settings.snapEnabled = typeof settings.snapEnabled === 'boolean' ? settings.snapEnabled : true;
    state.settings.gridSize = [1, 2, 5, 10].includes(settings.gridSize) ? settings.gridSize : 5;
    state.reportData = deepCopy(layout.reportData || {});
    state.items = deepCopy(layout.items || []);
    select(null, false);
    sortItems();
    recomputeCounter();
    render();
  }

  // --- Files and the connection ---------------------------------------------------------------
  function downloadText(text, name) {
    const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    const anchor = document.createElement('a');
    anchor.href = url;
    anchor.download = name;
    document.body.appendChild(anchor);
    anchor.click();
    anchor.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  const downloadName = () => info.layoutName || 'tessaron-layout.json';

  function downloadLayoutRecovery(layout, withAlert) {
    downloadText(JSON.stringify(layout, null, 2), downloadName());
    const text = 'The Tessaron connection closed. Your current layout JSON has been offered as a download. ' +
                 'Reopen Export > Layout and Browse to the downloaded file before exporting.';
    setFooter(text);
    if (withAlert) alert(text);
    else $('overlayStatus').textContent = 'A recovery copy download was requested. Close this browser window when ready.';
  }

  function setFileButtons(enabled) {
    for (const id of ['save', 'saveAs', 'load']) $(id).disabled = !enabled;
  }

  async function nativeLayoutOperation(operation, layout) {
    if (nativeOperationPending) throw new Error('Another file operation is in progress.');
    if (nativeConnectionLost) throw new Error('The Tessaron connection is closed.');
    nativeOperationPending = true;
    setFileButtons(false);
    setFooter(operation === 'save' ? 'Saving to project...' : 'Choose a file in the Tessaron dialog...');
    try {
      let response;
      try {
        response = await fetch(operation, { method: 'POST', cache: 'no-store', headers: { 'Content-Type': 'application/json' },
                                            body: JSON.stringify(operation === 'open' ? {} : layout) });
      } catch (error) {
        connectionLost();
        throw new Error('The Tessaron connection is unavailable.');
      }
      const answer = await response.json().catch(() => ({}));
      if (!response.ok) {
        if (response.status === 403) connectionLost();
        throw new Error(answer.error || 'Tessaron returned ' + response.status);
      }
      if (answer.cancelled === true) {
        setFooter('Cancelled. Current file: ' + info.layoutPath);
        return answer;
      }
      info.layoutPath = answer.path;
      info.layoutName = answer.name;
      setFooter((operation === 'open' ? 'Editing: ' : 'Saved: ') + answer.path);
      return answer;
    } catch (error) {
      setFooter(error.message);
      throw error;
    } finally {
      nativeOperationPending = false;
      setFileButtons(true);
    }
  }

  let fileHandle = null;

  async function saveLayoutJson(saveAs) {
    let layout;
    try {
      layout = serializeLayout();
      validateLayout(layout);
    } catch (error) {
      alert(error.message);
      return;
    }
    if (bridge) {
      if (nativeConnectionLost) { downloadLayoutRecovery(layout, true); return; }
      try {
        await nativeLayoutOperation(saveAs ? 'save-as' : 'save', layout);
      } catch (error) {
        if (saveAs && nativeConnectionLost) downloadLayoutRecovery(layout, true);
        else alert('Cannot save layout: ' + error.message + ' Use Save As to recover your edits.');
      }
      return;
    }
    const text = JSON.stringify(layout, null, 2);
    if (typeof window.showSaveFilePicker === 'function') {
      try {
        if (saveAs || !fileHandle) {
          fileHandle = await window.showSaveFilePicker({
            suggestedName: (fileHandle && fileHandle.name) || downloadName(),
            types: [{ description: 'Tessaron layout JSON', accept: { 'application/json': ['.json'] } }] });
        }
        const writable = await fileHandle.createWritable();
        await writable.write(text);
        await writable.close();
        setFooter('Saved: ' + fileHandle.name);
      } catch (error) {
        if (error.name !== 'AbortError') alert('Cannot save layout: ' + error.message);
      }
      return;
    }
    alert('This browser does not support direct file saving. JSON will be downloaded; select it in Tessaron before export. ' +
          'Use Chrome or Edge for Save As and overwrite.');
    downloadText(text, downloadName());
  }

  function loadChecked(text) {
    const layout = JSON.parse(text);
    validateLayout(layout);
    loadLayout(layout);
  }

  async function loadLayoutJson() {
    if (bridge) {
      try {
        const answer = await nativeLayoutOperation('open', null);
        if (answer.cancelled !== true) loadLayout(answer.layout);
      } catch (error) {
        alert('Cannot open layout: ' + error.message);
      }
      return;
    }
    if (typeof window.showOpenFilePicker === 'function') {
      try {
        const [handle] = await window.showOpenFilePicker({
          types: [{ description: 'Tessaron layout JSON', accept: { 'application/json': ['.json'] } }] });
        loadChecked(await (await handle.getFile()).text());
        fileHandle = handle;
        setFooter('Editing: ' + handle.name);
      } catch (error) {
        if (error.name !== 'AbortError') alert('Cannot open layout: ' + error.message);
      }
      return;
    }
    $('fileInput').click();
  }

  $('fileInput').addEventListener('change', async () => {
    const file = $('fileInput').files[0];
    $('fileInput').value = '';
    if (!file) return;
    try {
      loadChecked(await file.text());
      fileHandle = null;
      setFooter('Loaded: ' + file.name + '. Save As selects a writable file.');
    } catch (error) {
      alert('Failed to load layout: ' + error.message);
    }
  });

  function connectionLost() {
    if (nativeConnectionLost) return;
    nativeConnectionLost = true;
    if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
    state.interaction = null;
    for (const element of document.body.children)
      if (element.id !== 'overlay' && element.tagName !== 'SCRIPT') element.inert = true;
    $('overlay').hidden = false;
    setFooter('Tessaron connection closed. Editing is disabled; download a recovery copy if needed, then close this browser window.');
    $('recover').focus();
  }

  $('recover').addEventListener('click', () => downloadLayoutRecovery(serializeLayout(), false));

  function heartbeat() {
    fetch('heartbeat', { cache: 'no-store' })
      .then((response) => response.ok)
      .catch(() => false)
      .then((ok) => {
        heartbeatFailures = ok ? 0 : heartbeatFailures + 1;
        if (heartbeatFailures >= 2) connectionLost();
        else setTimeout(heartbeat, 2000);
      });
  }

  // --- Controls ----------------------------------------------------------------------------
  $('addText').addEventListener('click', () => addItem('text', 'Text', [15, 15, 90, 18],
    { type: 'text', stretch: false, text: 'Sample text', fontSize: 11, bold: false, align: 'left' }));
  $('addImage').addEventListener('click', () => $('imageInput').click());
  $('imageInput').addEventListener('change', () => {
    const file = $('imageInput').files[0];
    $('imageInput').value = '';
    if (!file) return;
    const reader = new FileReader();
    reader.addEventListener('load', () => {
      const url = String(reader.result || '');
      if (!url.startsWith('data:image/')) { alert('Image source must be a data:image/ URL.'); return; }
      const item = addItem('image', 'Image', [15, 95, 100, 60],
                           { type: 'image', stretch: false, src: url, preserveAspect: true, border: true });
      item.name = file.name;
      render();
    });
    reader.readAsDataURL(file);
  });
  $('addRect').addEventListener('click', () => addItem('rect', 'Rectangle', [25, 45, 80, 35], { type: 'rectangle', stretch: false }));
  $('addData').addEventListener('click', () => addDataItem($('dataType').value));
  $('addValue').addEventListener('click', () => {
    const key = prompt('Template key (letters, digits and underscores):');
    if (key === null) return;
    if (!/^[A-Za-z][A-Za-z0-9_]*$/.test(key) || key in state.reportData) {
      alert('Use a new key starting with a letter, followed by letters, digits or underscores.');
      return;
    }
    state.reportData[key] = '';
    render();
  });
  $('save').addEventListener('click', () => saveLayoutJson(false));
  $('saveAs').addEventListener('click', () => saveLayoutJson(true));
  $('load').addEventListener('click', () => loadLayoutJson());
  $('backward').addEventListener('click', () => moveLayer('backward'));
  $('forward').addEventListener('click', () => moveLayer('forward'));
  $('toBack').addEventListener('click', () => moveLayer('toBack'));
  $('toFront').addEventListener('click', () => moveLayer('toFront'));
  $('pageSize').addEventListener('change', () => { setPagePreset($('pageSize').value, state.page.orientation); render(); });
  $('orientation').addEventListener('change', () => { setPagePreset(state.page.size, $('orientation').value); render(); });
  $('dpi').addEventListener('change', () => { state.page.dpi = Number($('dpi').value); render(); });
  $('horizontalScale').addEventListener('change', () => { state.page.horizontalScale = Number($('horizontalScale').value); render(); });
  $('drawBounds').addEventListener('change', () => { state.page.drawBounds = $('drawBounds').checked; render(); });
  $('snap').addEventListener('change', () => { state.settings.snapEnabled = $('snap').checked; render(); });
  $('gridSize').addEventListener('change', () => { state.settings.gridSize = Number($('gridSize').value); render(); });
  $('zoomIn').addEventListener('click', () => { state.fitZoom = false; state.zoom = Math.min(4, state.zoom * 1.2); render(); });
  $('zoomOut').addEventListener('click', () => { state.fitZoom = false; state.zoom = Math.max(0.1, state.zoom / 1.2); render(); });
  $('fit').addEventListener('click', () => { state.fitZoom = true; render(); });
  window.addEventListener('resize', () => { if (state.fitZoom) renderCanvas(); });

  document.addEventListener('keydown', (event) => {
    if (nativeConnectionLost) {
      if (event.target !== $('recover')) { event.preventDefault(); event.stopPropagation(); }
      return;
    }
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's') {
      event.preventDefault();
      if (document.activeElement && document.activeElement.dataset && document.activeElement.dataset.field)
        document.activeElement.dispatchEvent(new Event('change'));
      if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
      saveLayoutJson(event.shiftKey);
      return;
    }
    const target = event.target;
    if (target && (['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName) || target.isContentEditable)) return;
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'd') {
      event.preventDefault();
      duplicateSelection();
    } else if (event.key === 'Delete') {
      event.preventDefault();
      const removed = new Set(selectedItems().filter((item) => !item.locked).map((item) => item.id));
      state.items = state.items.filter((item) => !removed.has(item.id));
      for (const id of removed) state.selectedItemIds.delete(id);
      if (removed.has(state.selectedItemId)) state.selectedItemId = [...state.selectedItemIds].pop() || null;
      sortItems();
      render();
    } else if (event.key === 'Escape') {
      select(null, false);
      render();
    } else if (event.key.startsWith('Arrow')) {
      const step = event.shiftKey ? 5 : 1;
      const d = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] }[event.key];
      if (!d || !state.selectedItemIds.size) return;
      event.preventDefault();
      moveGroup(movableSelection(), d[0], d[1], !state.settings.snapEnabled);
      render();
    }
  }, true);

  function duplicateSelection() {
    const chosen = selectedItems();
    if (chosen.length !== 1) { if (chosen.length > 1) alert('Select one item to duplicate.'); return; }
    const source = chosen[0];
    if (source.locked) return;
    const copy = deepCopy(source);
    copy.id = (source.type === 'rectangle' ? 'rect' : String(source.type)) + '-' + state.nextItemIndex++;
    copy.name = String(source.name) + ' Copy';
    copy.x = source.x + 3;
    copy.y = source.y + 3;
    copy.z = state.items.length + 1;
    constrain(copy);
    state.items.push(copy);
    sortItems();
    select(copy.id, false);
    render();
  }

  // Test and debugging access to the state; read-only use.
  window.tessaronDesigner = { state, previewText, validateLayout, serializeLayout, pageLabelText };

  // --- Start -------------------------------------------------------------------------------
  applyTheme();
  setPagePreset('A4', 'landscape');
  if (window.QIR_LAYOUT_CONTEXT) {
    loadLayout(window.QIR_LAYOUT_CONTEXT);
  } else {
    addItem('text', 'Text', [10, 10, 65, 70], { type: 'text', stretch: false,
      text: '${project}\nLine: ${lineNumber}\n${coordinateSystem}\n${date}', fontSize: 11, bold: false, align: 'left' });
    select(null, false);
    render();
  }
  if (bridge) {
    setFooter('Connected to Tessaron. Save writes to: ' + info.layoutPath);
    setTimeout(heartbeat, 2000);
  } else if (info.layoutPath) {
    setFooter('Project layout: ' + info.layoutPath + '. Load this file once to allow Save to overwrite it.');
  } else {
    setFooter('Save As selects a file; subsequent Save overwrites it.');
  }
})();
