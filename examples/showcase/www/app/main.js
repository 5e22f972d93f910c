const status = document.getElementById('runtime');
if (window.lumo) {
  window.lumo.hello().then((text) => { status.textContent = text; });
} else {
  status.textContent = 'Running outside the Lumo runtime.';
}
