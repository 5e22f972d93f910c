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
  lumo.events.onTrayMenuItemClick = (itemId: string) => { console.log(itemId); };
  lumo.events.onSecondInstance = (later: string[]) => { console.log(later.length); };
  console.log(packaged, exists, area, args, output, raw);
}

useTheBridge().catch((error: unknown) => console.error(error));
