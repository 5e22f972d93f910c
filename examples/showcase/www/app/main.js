// Shows what the native bridge answers; outside the runtime it says so. Every button calls one
// group of native functions and prints the answer (or the error) in the Result box.
const show = (id, text) => { document.getElementById(id).textContent = text; };
const output = (value) => {
  show('output', typeof value === 'string' ? value : JSON.stringify(value, null, 2));
};

show('location', location.href);

async function probeBridge() {
  if (!window.lumo) {
    ['hello', 'runtime', 'roundtrip'].forEach((id) => show(id, 'outside the runtime'));
    return;
  }
  show('hello', await lumo.hello());
  show('runtime', String(await lumo.isRuntime()));
  const calls = 200;
  const start = performance.now();
  for (let i = 0; i < calls; i++) await lumo.hello();
  const perCall = (performance.now() - start) / calls;
  show('roundtrip', `${perCall.toFixed(2)} ms per call`);
}

// The note lives in the user's temporary folder.
const notePath = async () => `${await lumo.folders.getTempDir()}lumo-showcase-note.txt`;
const armed = () => document.getElementById('armed').checked;

const actions = {
  openFile: () => lumo.dialogs.openFile({ title: 'Open a file',
                                          fileTypes: 'Web files|*.html;Text|*.txt;All files|*' }),
  saveFile: () => lumo.dialogs.saveFile({ fileName: 'note.txt', overwritePrompt: true }),
  selFolder: () => lumo.dialogs.selFolder({ title: 'Choose a folder' }),
  writeNote: async () => {
    const filePath = await notePath();
    await lumo.files.writeTextFile({ filePath, contents: `Written at ${new Date()}\nby the showcase` });
    return `wrote ${filePath}`;
  },
  noteExists: async () => lumo.files.fileExists({ filePath: await notePath() }),
  deleteNote: async () => lumo.files.deleteFile({ filePath: await notePath() }),
  folders: async () => ({
    temp: await lumo.folders.getTempDir(),
    documents: await lumo.folders.getUserDocumentsDir(),
    desktop: await lumo.folders.getUserDesktopDir(),
    appData: await lumo.folders.getAppDataDir(),
    executable: await lumo.folders.getAppExecutableDir(),
  }),
  onTop: async () => {
    const style = (await lumo.window.getStyle()) === 'ontop' ? 'normal' : 'ontop';
    await lumo.window.setStyle({ style });
    return `style: ${style}`;
  },
  fullscreen: async () => {
    if (await lumo.app.inFullscreen()) await lumo.app.exitFullscreen();
    else await lumo.app.enterFullscreen();
    return `full screen: ${await lumo.app.inFullscreen()}`;
  },
  minimize: () => lumo.window.setState({ state: 'minimized' }),
  zoomIn: () => zoomBy(0.25),
  zoomOut: () => zoomBy(-0.25),
  resize: () => lumo.window.setSize({ width: 900, height: 640 }),
  border: () => lumo.window.setBorder({ border: document.getElementById('border').value }),
  windowInfo: async () => ({
    title: await lumo.window.getTitle(),
    state: await lumo.window.getState(),
    style: await lumo.window.getStyle(),
    border: await lumo.window.getBorder(),
    zoom: await lumo.window.getZoom(),
    size: await lumo.window.getSize(),
    args: await lumo.app.getArgs(),
  }),
  command: () => lumo.shell.command({ command: document.getElementById('command').value }),
  openUrl: () => lumo.shell.execute({ filePath: 'https://www.example.org/' }),
  explore: async () => lumo.shell.explore({ filePath: await notePath() }),
  windows: () => lumo.shell.windows(),
  count: async () => {
    const key = 'Software\\Lumo Showcase';
    const visits = Number(await lumo.registry.readValue({ key, name: 'Visits' })) + 1;
    await lumo.registry.writeValue({ key, name: 'Visits', value: visits });
    return `visits counted in the registry: ${visits}`;
  },
  forget: () => lumo.registry.deleteKey({ key: 'Software\\Lumo Showcase' }),
  logoff: () => (armed() ? lumo.system.logoff() : 'tick "I mean it" first'),
  reboot: () => (armed() ? lumo.system.reboot() : 'tick "I mean it" first'),
  shutdown: () => (armed() ? lumo.system.shutdown() : 'tick "I mean it" first'),
};

async function zoomBy(step) {
  // getZoom answers in the user's locale; setZoom takes a point.
  const current = Number((await lumo.window.getZoom()).replace(',', '.'));
  const factor = Math.min(3, Math.max(0.5, current + step));
  await lumo.window.setZoom({ factor: String(factor) });
  return `zoom: ${factor}`;
}

document.querySelectorAll('button[data-call]').forEach((button) => {
  button.addEventListener('click', async () => {
    if (!window.lumo) { output('outside the runtime'); return; }
    output('…');
    try {
      output(await actions[button.dataset.call]());
    } catch (error) {
      output(`failed: ${typeof error === 'string' ? error : JSON.stringify(error)}`);
    }
  });
});

document.getElementById('close').addEventListener('click', () => {
  if (window.lumo) lumo.app.close();
});

probeBridge().catch((error) => show('hello', `error: ${error}`));

// Themes and Base64
// The theme picker lists the styles the application carries and switches the window's look
// live; the sketch is saved as a PNG file through base64.decodeToFile.
const themePicker = document.getElementById('theme');
const sketch = document.getElementById('sketch');
const pen = sketch.getContext('2d');

function clearSketch() {
  pen.fillStyle = '#ffffff';
  pen.fillRect(0, 0, sketch.width, sketch.height);
  pen.fillStyle = '#7cc4ff';
  pen.font = '14px system-ui, sans-serif';
  pen.fillText('Draw here', 10, 22);
}

async function loadThemes() {
  if (!window.lumo) {
    themePicker.options[0].textContent = 'outside the runtime';
    themePicker.disabled = true;
    return;
  }
  const [names, active] = await Promise.all([lumo.themes.getThemes(), lumo.themes.getTheme()]);
  themePicker.replaceChildren(...names.map((name) => new Option(name, name, false, name === active)));
}

themePicker.addEventListener('change', async () => {
  const name = themePicker.value;
  try {
    const applied = await lumo.themes.setTheme({ name });
    output(applied ? `theme: ${name}` : `theme "${name}" is not available`);
  } catch (error) {
    output(`failed: ${error}`);
  }
  themePicker.value = await lumo.themes.getTheme();
});

let drawing = false;
const pointAt = (event) => {
  const box = sketch.getBoundingClientRect();
  return [(event.clientX - box.left) * (sketch.width / box.width),
          (event.clientY - box.top) * (sketch.height / box.height)];
};
sketch.addEventListener('pointerdown', (event) => {
  drawing = true;
  sketch.setPointerCapture(event.pointerId);
  pen.strokeStyle = '#1d2b40';
  pen.lineWidth = 3;
  pen.lineCap = 'round';
  pen.beginPath();
  pen.moveTo(...pointAt(event));
});
sketch.addEventListener('pointermove', (event) => {
  if (!drawing) return;
  pen.lineTo(...pointAt(event));
  pen.stroke();
});
sketch.addEventListener('pointerup', () => { drawing = false; });

document.getElementById('sketchClear').addEventListener('click', clearSketch);
document.getElementById('sketchSave').addEventListener('click', async () => {
  if (!window.lumo) { output('outside the runtime'); return; }
  try {
    const filePath = await lumo.dialogs.saveFile({ fileName: 'sketch.png', title: 'Save the sketch',
                                                   fileTypes: 'PNG image|*.png', overwritePrompt: true });
    if (!filePath) { output('not saved'); return; }
    const url = sketch.toDataURL('image/png');
    // decodeToFile takes the Base64 text alone, without the data-URL prefix.
    await lumo.base64.decodeToFile({ filePath, contents: url.slice(url.indexOf(',') + 1) });
    output(`saved ${filePath}`);
  } catch (error) {
    output(`failed: ${typeof error === 'string' ? error : JSON.stringify(error)}`);
  }
});

clearSketch();
loadThemes().catch((error) => output(`themes: ${error}`));

// Menus, tray and notifications
// The main menu is set at start; a click on one of its items, on the tray icon or its menu, or
// on the notification reaches the page through lumo.events and shows in the Result box.
const mainMenuItems = [
  { caption: '&File', id: 100, items: [
    { caption: '&Write a note', id: 101 },
    { caption: '&Known folders', id: 102 },
    { caption: '-', id: 0 },
    { caption: '&Close', id: 109 },
  ] },
  { caption: '&View', id: 110, items: [
    { caption: 'Zoom &in', id: 111 },
    { caption: 'Zoom &out', id: 112 },
  ] },
  { caption: '&Help', id: 120, items: [{ caption: '&About', id: 121 }] },
];
const trayMenuItems = [
  { caption: '&Restore the window', id: 201 },
  { caption: '&Notify me', id: 202 },
  { caption: '-', id: 0 },
  { caption: '&Hide this icon', id: 203 },
];

let trayShown = false;
let aboutEnabled = true;

async function setTrayIcon(show) {
  if (show) {
    await lumo.trayMenu.setItems({ items: JSON.stringify(trayMenuItems) });
    await lumo.trayMenu.showIcon();
  } else {
    await lumo.trayMenu.hideIcon();
  }
  trayShown = show;
  document.getElementById('trayToggle').textContent = show ? 'Hide tray icon' : 'Show tray icon';
  return `tray icon ${show ? 'shown' : 'hidden'}`;
}

async function notifyMe() {
  const shown = await lumo.system.notification({
    name: 'showcase-hello', title: 'Lumo Showcase', body: 'Click this notification to tell the page.',
  });
  return shown ? 'notification shown: click it' : 'this desktop has no notification service';
}

async function toggleAbout() {
  aboutEnabled = !aboutEnabled;
  await lumo.mainMenu.updateItem({ id: 121, enabled: String(aboutEnabled) });
  document.getElementById('aboutToggle').textContent =
    `${aboutEnabled ? 'Disable' : 'Enable'} Help \u203a About`;
  return `Help > About ${aboutEnabled ? 'enabled' : 'disabled'}`;
}

// What the items do; IDs arrive as strings.
const menuItemActions = {
  101: actions.writeNote,
  102: actions.folders,
  109: () => { lumo.app.close(); return 'closing'; },  // app.close never answers
  111: actions.zoomIn,
  112: actions.zoomOut,
  121: async () => `Lumo Showcase, bridge ${await lumo.hello()}`,
  201: () => lumo.window.setState({ state: 'normal' }),
  202: notifyMe,
  203: () => setTrayIcon(false),
};

async function report(what, run) {
  output(what);
  if (!run) return;
  try {
    const answer = await run();
    output(`${what}\n${typeof answer === 'string' ? answer : JSON.stringify(answer, null, 2)}`);
  } catch (error) {
    output(`${what}\nfailed: ${typeof error === 'string' ? error : JSON.stringify(error)}`);
  }
}

async function setUpMenus() {
  if (!window.lumo || !(await lumo.isRuntime())) return;  // menus work only at runtime
  lumo.events.onMainMenuItemClick = (id) => report(`main menu item ${id}`, menuItemActions[id]);
  lumo.events.onTrayMenuItemClick = (id) => report(`tray menu item ${id}`, menuItemActions[id]);
  lumo.events.onTrayIconClick = () => report('tray icon clicked');
  lumo.events.onNotificationClick = (name) => report(`notification "${name}" clicked`);
  await lumo.mainMenu.setItems({ items: JSON.stringify(mainMenuItems) });
}

const menuButtons = { trayToggle: () => setTrayIcon(!trayShown), notify: notifyMe,
                      aboutToggle: toggleAbout };
Object.entries(menuButtons).forEach(([id, run]) => {
  const button = document.getElementById(id);
  button.addEventListener('click', () => {
    if (!window.lumo) { output('outside the runtime'); return; }
    report(button.textContent, run);
  });
});

setUpMenus().catch((error) => output(`menus: ${typeof error === 'string' ? error : error.message}`));
