// The shell tests' page: sizes and shows the window through the bridge, as the real page
// does at the end of its start-up, and marks that its module script ran.
const bridge = window.__kestrinBridge;
document.documentElement.dataset.module = "ran";
if (bridge) {
  let id = 0;
  const call = (message) => bridge.post(JSON.stringify({ id: ++id, kind: "shell", ...message }));
  call({ op: "window.setSize", width: 800, height: 600 });
  call({ op: "window.show" });
}
