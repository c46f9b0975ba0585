// The widget host's memory baselines (bench_widget_memory): bare GTK 4 windows of the widgets'
// sizes, undecorated like them, showing text like the cards' (the same typeface in the same
// weights, Chinese included), drawn the way the host draws (cairo, GL disabled). A program of
// its own, linked with the toolkit alone; built with BASELINE_GET (bench_bare_windows_get), it
// also links libcurl and first fetches the day once, as a signed-in host does. Runs until it is
// ended.
//   bench_bare_windows
//   bench_bare_windows_get URL
#include "renderer_choice.h"

#include <utility>

#ifdef BASELINE_GET
#include "baseline_get.h"
#endif

#include <gtk/gtk.h>

int main(int argc, char** argv) {
    tavu::setRendererEnvironment(tavu::Renderer::Cairo,
                                 {gtk_get_major_version(), gtk_get_minor_version()});
    gtk_init();
#ifdef BASELINE_GET
    if (argc < 2)
        return 2;
    if (tavu::bench::getWithCurl(argv[1]).empty())
        return 1;
#else
    static_cast<void>(argc);
    static_cast<void>(argv);
#endif
    const char* texts[] = {
        "2026年12月15日\n<b>今日预约 4 位</b>\n<b>新建预约</b>\n朗序 · 来访日程",
        "2026年12月15日\n<b>今日预约 4 位</b>\n<b>09:00–09:50</b> 张*  <b>咨询记录</b>\n"
        "<b>09:00–09:50</b> 张*  <b>咨询记录</b>\n<b>09:00–09:50</b> 张*  <b>咨询记录</b>\n"
        "另有 1 条 · 打开查看全部\n<b>新建预约</b>  <b>新建来访</b>\n朗序 · 来访日程"};
    const std::pair<int, int> sizes[] = {{170, 170}, {364, 233}};
    for (int i = 0; i < 2; ++i) {
        GtkWidget* window = gtk_window_new();
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window), sizes[i].first, sizes[i].second);
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(label), texts[i]);
        gtk_window_set_child(GTK_WINDOW(window), label);
        gtk_window_present(GTK_WINDOW(window));
    }
    for (;;)
        g_main_context_iteration(nullptr, TRUE);
}
