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
