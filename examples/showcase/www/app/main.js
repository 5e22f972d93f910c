// Shows what the native bridge answers; outside the runtime it says so.
const show = (id, text) => { document.getElementById(id).textContent = text; };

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

document.getElementById('close').addEventListener('click', () => {
  if (window.lumo) lumo.app.close();
});

probeBridge().catch((error) => show('hello', `error: ${error}`));
