// Just enough of a browser for the page scripts: elements with classes, styles, data, attributes, listeners
// and the focus; a window with a manual clock; an optional recording AudioContext. Each page runs in its own vm
// context whose global object is the fake window, as it would in a browser tab.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

class ClassList {
  constructor() { this.set = new Set(); }
  add(...c) { c.forEach((x) => this.set.add(x)); }
  remove(...c) { c.forEach((x) => this.set.delete(x)); }
  contains(c) { return this.set.has(c); }
  toggle(c, force) {
    const on = force === undefined ? !this.set.has(c) : Boolean(force);
    if (on) this.set.add(c); else this.set.delete(c);
    return on;
  }
  toString() { return [...this.set].join(' '); }
}

class Style {
  constructor() { this.props = new Map(); }
  setProperty(k, v) { this.props.set(k, String(v)); }
  getPropertyValue(k) { return this.props.get(k) || ''; }
}

class Element {
  constructor(doc, tag, ns) {
    this.ownerDocument = doc;
    this.tagName = tag.toUpperCase();
    this.namespaceURI = ns || 'http://www.w3.org/1999/xhtml';
    this.children = [];
    this.parentNode = null;
    this.attrs = new Map();
    this.style = new Style();
    this.dataset = {};
    this.listeners = new Map();
    this.text = '';
    this.classList = new ClassList();
    this.disabled = false;
    this.offsetWidth = 0;
  }
  get className() { return this.classList.toString(); }
  set className(v) { this.classList = new ClassList(); String(v).split(/\s+/).filter(Boolean).forEach((c) => this.classList.add(c)); }
  get firstChild() { return this.children[0] || null; }
  appendChild(c) {
    if (c.parentNode) c.parentNode.removeChild(c);
    c.parentNode = this;
    this.children.push(c);
    return c;
  }
  removeChild(c) {
    const i = this.children.indexOf(c);
    if (i < 0) throw new Error('not a child');
    this.children.splice(i, 1);
    c.parentNode = null;
    return c;
  }
  setAttribute(k, v) {
    if (k === 'class') this.className = v;
    else this.attrs.set(k, String(v));
  }
  getAttribute(k) { return k === 'class' ? this.className : this.attrs.has(k) ? this.attrs.get(k) : null; }
  get textContent() { return this.text + this.children.map((c) => c.textContent).join(''); }
  set textContent(v) { this.children.forEach((c) => { c.parentNode = null; }); this.children = []; this.text = String(v); }
  addEventListener(type, fn) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(fn);
  }
  removeEventListener(type, fn) {
    const l = this.listeners.get(type);
    if (l) this.listeners.set(type, l.filter((f) => f !== fn));
  }
  // Delivers an event to this element and its ancestors, then to the window (like a bubbling DOM event).
  dispatch(type, props = {}) {
    const event = Object.assign({ type, target: this, button: 0, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } }, props);
    for (let n = this; n; n = n.parentNode) for (const fn of n.listeners.get(type) || []) fn.call(n, event);
    this.ownerDocument.defaultView.dispatch(type, event, true);
    return event;
  }
  click() { if (!this.disabled) this.dispatch('click'); }
  focus() {
    if (this.disabled) return;
    this.ownerDocument.activeElement = this;
    this.dispatch('focusin');
  }
  all(pred) {
    const out = [];
    const walk = (n) => { for (const c of n.children) { if (pred(c)) out.push(c); walk(c); } };
    walk(this);
    return out;
  }
  byClass(cls) { return this.all((e) => e.classList.contains(cls)); }
  one(cls) {
    const found = this.byClass(cls);
    if (found.length !== 1) throw new Error(`expected one .${cls}, found ${found.length}`);
    return found[0];
  }
}

class Clock {
  constructor() { this.now = 0; this.queue = []; this.nextId = 1; }
  add(fn, ms, every) {
    const id = this.nextId++;
    this.queue.push({ id, at: this.now + Math.max(0, Number(ms) || 0), fn, every });
    return id;
  }
  cancel(id) { this.queue = this.queue.filter((t) => t.id !== id); }
  // Runs everything due up to now + ms, in time order, including timers scheduled on the way.
  tick(ms) {
    const end = this.now + ms;
    for (let guard = 0; guard < 100000; guard++) {
      this.queue.sort((a, b) => a.at - b.at || a.id - b.id);
      const t = this.queue[0];
      if (!t || t.at > end) break;
      this.now = t.at;
      if (t.every !== undefined) t.at += Math.max(1, t.every); else this.queue.shift();
      t.fn();
    }
    this.now = end;
  }
}

// A Web Audio stand-in that only records what the page asked of it.
export function recordingAudio(clock) {
  const log = { contexts: [], oscillators: [] };
  const param = (v) => ({ value: v, setValueAtTime() {}, linearRampToValueAtTime(x) { this.value = x; }, exponentialRampToValueAtTime() {}, cancelScheduledValues() {} });
  class AudioContext {
    constructor() {
      this.state = 'running';
      this.destination = {};
      this.calls = [];
      log.contexts.push(this);
    }
    get currentTime() { return clock.now / 1000; }
    createGain() { return { gain: param(1), connect() {} }; }
    createOscillator() {
      const o = { type: 'sine', frequency: param(440), connect() {}, start() {}, stop() {} };
      log.oscillators.push(o);
      return o;
    }
    suspend() { this.calls.push('suspend'); this.state = 'suspended'; return Promise.resolve(); }
    resume() { this.calls.push('resume'); this.state = 'running'; return Promise.resolve(); }
  }
  return { AudioContext, log };
}

export function createWindow({ width = 1600, height = 720, audio = false } = {}) {
  const clock = new Clock();
  const listeners = new Map();
  const win = {
    innerWidth: width,
    innerHeight: height,
    location: { href: 'file:///game/index.html' },
    setTimeout: (fn, ms) => clock.add(fn, ms),
    clearTimeout: (id) => clock.cancel(id),
    setInterval: (fn, ms) => clock.add(fn, ms, ms),
    clearInterval: (id) => clock.cancel(id),
    addEventListener(type, fn) {
      if (!listeners.has(type)) listeners.set(type, []);
      listeners.get(type).push(fn);
    },
    removeEventListener(type, fn) {
      const l = listeners.get(type);
      if (l) listeners.set(type, l.filter((f) => f !== fn));
    },
    dispatch(type, props = {}, bubbled = false) {
      const event = bubbled ? props : Object.assign({ type, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } }, props);
      for (const fn of listeners.get(type) || []) fn.call(win, event);
      return event;
    },
  };
  const doc = {
    defaultView: win,
    readyState: 'complete',
    title: '',
    createElement: (tag) => new Element(doc, tag),
    createElementNS: (ns, tag) => new Element(doc, tag, ns),
    elementFromPoint: () => null,
    addEventListener() {},
  };
  doc.body = new Element(doc, 'body');
  doc.activeElement = doc.body;
  win.document = doc;
  win.window = win;
  win.console = console;
  let audioLog = null;
  if (audio) {
    const a = recordingAudio(clock);
    win.AudioContext = a.AudioContext;
    audioLog = a.log;
  }
  return { win, doc, clock, audioLog };
}

// Runs a page folder (index.html + Build/) the way a browser would: each <script src> in document order.
export function openPage(dir, options = {}) {
  const env = createWindow(options);
  if (options.before) options.before(env.win);
  const html = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  const context = vm.createContext(env.win);
  const scripts = [...html.matchAll(/<script src="([^"]+)"><\/script>/g)].map((m) => m[1]);
  for (const src of scripts) {
    const file = path.join(dir, ...src.split('/'));
    vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
    if (options.afterScript) options.afterScript(env.win, src);
  }
  env.scripts = scripts;
  env.root = env.doc.body.children[0];
  return env;
}

// Arrays made inside a page belong to its realm; copy them before comparing with ours.
export const plain = (v) => JSON.parse(JSON.stringify(v));
