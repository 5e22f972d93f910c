// scratch probe, removed before hand-back
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <cstdio>
#include <functional>
#include "port/engine.h"
#include "port/gtk/gtk_platform.h"
namespace lumo::port {
namespace {
struct D : WindowDelegate { bool OnCloseQuery() override { return true; } void OnClosed() override {} };
bool RunUntil(const std::function<bool()>& done, int ms = 8000) {
  bool t = false;
  guint id = g_timeout_add(ms, [](gpointer f) -> gboolean { *static_cast<bool*>(f) = true; return G_SOURCE_REMOVE; }, &t);
  while (!done() && !t) g_main_context_iteration(nullptr, TRUE);
  if (!t) g_source_remove(id);
  return done();
}
GtkWidget* FindView(GtkWidget* w) {
  if (g_str_has_prefix(G_OBJECT_TYPE_NAME(w), "WebKitWebView")) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GList* l = gtk_container_get_children(GTK_CONTAINER(w)); GtkWidget* f = nullptr;
  for (GList* c = l; c && !f; c = c->next) f = FindView(GTK_WIDGET(c->data));
  g_list_free(l); return f;
}
TEST(Probe, Events) {
  static char p[] = "probe"; static char* argv[] = {p, nullptr};
  auto platform = CreateGtkPlatform(1, argv); platform->ProcessPendingEvents();
  D d; auto window = platform->CreateMainWindow(&d); window->Show();
  std::shared_ptr<WebViewEnvironment> env; std::shared_ptr<WebViewController> ctl; std::shared_ptr<WebView> view;
  platform->Engine()->CreateCoreWebView2Environment([&](HRESULT, std::shared_ptr<WebViewEnvironment> e) { env = e; });
  RunUntil([&] { return env != nullptr; });
  env->CreateCoreWebView2Controller(window->NativeHandle(), [&](HRESULT, std::shared_ptr<WebViewController> c) { ctl = c; });
  RunUntil([&] { return ctl != nullptr; });
  ctl->get_CoreWebView2(&view);
  EventToken t;
  int completed = 0;
  view->add_NavigationStarting([&](auto& a) { std::string u; a->get_Uri(&u); uint64_t id; a->get_NavigationId(&id); printf("  Starting %s id=%llu\n", u.c_str(), (unsigned long long)id); }, &t);
  view->add_NavigationCompleted([&](auto& a) { bool s; int32_t st; uint64_t id; a->get_IsSuccess(&s); a->get_WebErrorStatus(&st); a->get_NavigationId(&id); printf("  Completed ok=%d status=%d id=%llu\n", s, st, (unsigned long long)id); ++completed; }, &t);
  view->add_ContentLoading([&](auto& a) { bool e; a->get_IsErrorPage(&e); printf("  ContentLoading error=%d\n", e); }, &t);
  view->add_SourceChanged([&](auto& a) { bool n; a->get_IsNewDocument(&n); std::string s; view->get_Source(&s); printf("  SourceChanged new=%d %s\n", n, s.c_str()); }, &t);
  view->add_HistoryChanged([&] { printf("  HistoryChanged\n"); }, &t);
  view->add_DocumentTitleChanged([&] { std::string s; view->get_DocumentTitle(&s); printf("  Title %s\n", s.c_str()); }, &t);
  printf("-- connection refused\n");
  view->Navigate("http://127.0.0.1:1/"); RunUntil([&] { return completed >= 1; }); RunUntil([] { return false; }, 1500); printf("-- refused 59999\n"); view->Navigate("http://127.0.0.1:59999/"); completed = 0; RunUntil([&] { return completed >= 1; }); RunUntil([] { return false; }, 1500);
  printf("-- 404 on app scheme (filter, no response)\n");
  view->AddWebResourceRequestedFilter("file:///*", ResourceContext::kAll);
  view->Navigate("file:///nope/x.html"); RunUntil([&] { return completed >= 2; }); RunUntil([] { return false; }, 1000);
  printf("-- real file from disk via app scheme\n");
  g_file_set_contents("/tmp/wk-scratch/p.html", "<title>disk</title><a id=a href='#frag'>x</a>", -1, nullptr);
  view->Navigate("file:///tmp/wk-scratch/p.html"); RunUntil([&] { return completed >= 3; }); RunUntil([] { return false; }, 1000);
  printf("-- fragment + pushState\n");
  view->ExecuteScript("location.hash='#frag2'; history.pushState({}, '', 'q.html');", nullptr); RunUntil([] { return false; }, 1000);
  printf("-- NavigateToString\n");
  view->NavigateToString("<title>str</title><script>addEventListener('keydown', e => { document.title = (document.title === 'str' ? '' : document.title + ',') + e.key; });</script>");
  RunUntil([&] { return completed >= 4; }); RunUntil([] { return false; }, 500);
  std::string src; view->get_Source(&src); printf("  source=%s\n", src.c_str());
  printf("-- dialogs (default disabled)\n");
  std::shared_ptr<WebViewSettings> st; view->get_Settings(&st); st->put_AreDefaultScriptDialogsEnabled(false);
  view->add_ScriptDialogOpening([&](auto& a) { ScriptDialogKind k; a->get_Kind(&k); std::string m; a->get_Message(&m); printf("  Dialog kind=%d msg=%s\n", (int)k, m.c_str()); a->put_ResultText("answer"); a->Accept(); }, &t);
  std::string r; bool done = false;
  view->ExecuteScript("[confirm('c?'), prompt('p?', 'def')]", [&](HRESULT hr, const std::string& j) { r = j; done = true; });
  RunUntil([&] { return done; }); printf("  result=%s\n", r.c_str());
  printf("-- popup via window.open (unhandled)\n");
  view->add_NewWindowRequested([&](auto& a) { std::string u; a->get_Uri(&u); printf("  NewWindow %s\n", u.c_str()); }, &t);
  done = false;
  view->ExecuteScript("var w = window.open('about:blank#x'); String(!!w) + ' ' + String(w && typeof w.webkit)", [&](HRESULT hr, const std::string& j) { r = j; done = true; });
  RunUntil([&] { return done; }); printf("  result=%s\n", r.c_str());
  RunUntil([] { return false; }, 1000);
  done = false; view->ExecuteScript("[typeof w.chrome, typeof w.webkit.messageHandlers.lumo, w.location.href]", [&](HRESULT hr, const std::string& j) { r = j; done = true; });
  RunUntil([&] { return done; }); printf("  popup=%s\n", r.c_str());
  GList* tops = gtk_window_list_toplevels(); printf("  toplevels=%u\n", g_list_length(tops)); g_list_free(tops);
  printf("-- keys\n");
  ctl->add_AcceleratorKeyPressed([&](auto& a) { uint32_t vk; int32_t lp; KeyEventKind k; a->get_VirtualKey(&vk); a->get_KeyEventLParam(&lp); a->get_KeyEventKind(&k); printf("  Accel vk=%x lp=%08x kind=%d\n", vk, (unsigned)lp, (int)k); if (vk == 'K') a->put_Handled(true); }, &t);
  GtkWidget* wv = FindView(GTK_WIDGET(window->NativeHandle()));
  ctl->MoveFocus(MoveFocusReason::kProgrammatic);
  GdkKeymap* km = gdk_keymap_get_for_display(gdk_display_get_default());
  auto send = [&](guint keyval, GdkModifierType mods) {
    GdkKeymapKey* keys; gint n; gdk_keymap_get_entries_for_keyval(km, keyval, &keys, &n);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* e = gdk_event_new(type);
      e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(wv)));
      e->key.send_event = TRUE; e->key.time = GDK_CURRENT_TIME; e->key.state = mods; e->key.keyval = keyval;
      e->key.hardware_keycode = n > 0 ? keys[0].keycode : 0; e->key.group = 0;
      gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
      gboolean handled = gtk_widget_event(wv, e); printf("  sent %x type=%d handled=%d\n", keyval, type, handled);
      gdk_event_free(e);
    }
    g_free(keys);
  };
  send(GDK_KEY_k, GDK_CONTROL_MASK); send(GDK_KEY_F5, GdkModifierType(0)); send(GDK_KEY_x, GdkModifierType(0));
  RunUntil([] { return false; }, 1500);
  std::string title; view->get_DocumentTitle(&title); printf("  title=%s\n", title.c_str());
  ctl->Close();
}
}  // namespace
}  // namespace lumo::port
