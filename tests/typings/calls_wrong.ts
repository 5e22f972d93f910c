// Wrong uses of window.lumo: `tsc --strict --noEmit` must report exactly the errors marked
// `// error TSnnnn` on each line, and no others.
/// <reference path="../../resources/lumo.d.ts" />

async function misuseTheBridge(): Promise<void> {
  await lumo.files.fileExist({ filePath: 'a.txt' });  // error TS2551
  await lumo.files.fileExists({ path: 'a.txt' });  // error TS2353
  await lumo.files.fileExists();  // error TS2554
  const exists: string = await lumo.files.fileExists({ filePath: 'a.txt' });  // error TS2322
  const size: string = await lumo.window.getSize();  // error TS2322
  await lumo.window.setState({ state: 'hidden' });  // error TS2322
  await lumo.registry.readValue({ key: 'Software\\Demo' });  // error TS2345
  await lumo.clipboardz.readText();  // error TS2551
  const many: string = await lumo.dialogs.openFile({ multiple: true });  // error TS2322
  lumo.events.onTrayMenuItemClick = (itemId: number) => {};  // error TS2322
  console.log(exists, size, many);
}

misuseTheBridge().catch(() => {});
