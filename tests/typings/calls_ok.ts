// Correct uses of window.lumo: this file must compile under `tsc --strict --noEmit`.
/// <reference path="../../resources/lumo.d.ts" />

async function useTheBridge(): Promise<void> {
  const version: string = await lumo.hello();
  const packaged: boolean = await window.lumo.isRuntime();
  const path: string = await lumo.dialogs.openFile({ fileTypes: 'Text|*.txt' });
  await lumo.dialogs.saveFile();
  await lumo.files.writeTextFile({ filePath: path, contents: version });
  const exists: boolean = await lumo.files.fileExists({ filePath: 'a.txt' });
  const size = await lumo.window.getSize();
  const area: number = size.width * size.height;
  await lumo.window.setSize({ width: 800 });
  await lumo.window.setState({ state: 'maximized' });
  const args: string[] = await lumo.app.getArgs();
  await lumo.window.setZoom({ factor: 1.5 });
  await lumo.mainMenu.updateItem({ id: 3, enabled: false });
  const output: string = await lumo.shell.command({ command: 'ls', showWindow: false });
  const raw: unknown = await lumo.call(10001, {});
  const text: string = await lumo.files.readTextFile({ filePath: 'a.txt' });
  const encoded: string = await lumo.files.readBinaryFile({ filePath: 'a.png' });
  await lumo.files.writeBinaryFile({ filePath: 'b.png', base64: encoded });
  await lumo.files.copyFile({ source: 'a.txt', target: 'b.txt', overwrite: true });
  await lumo.files.moveFile({ source: 'b.txt', target: 'c.txt' });
  const info = await lumo.files.getInfo({ path: 'c.txt' });
  const changed = new Date(info.modified);
  const entries = await lumo.folders.list({ dirPath: '.' });
  const files: string[] = entries.filter((entry) => !entry.isDir).map((entry) => entry.name);
  const made: boolean = await lumo.folders.create({ dirPath: 'cache/images' });
  const several: string[] = await lumo.dialogs.openFile({ multiple: true });
  const single: string = await lumo.dialogs.openFile({ title: 'One', multiple: false });
  const either: string | string[] = await lumo.dialogs.openFile({ multiple: several.length > 1 });
  await lumo.clipboard.writeText({ text });
  const pasted: string = await lumo.clipboard.readText();
  const appVersion: string = await lumo.app.getVersion();
  console.log(info.exists && info.isDir, info.size, changed, files, made, single, either, pasted,
              appVersion);
  lumo.events.onTrayMenuItemClick = (itemId: string) => { console.log(itemId); };
  lumo.events.onSecondInstance = (later: string[]) => { console.log(later.length); };
  console.log(packaged, exists, area, args, output, raw);
}

useTheBridge().catch((error: unknown) => console.error(error));
