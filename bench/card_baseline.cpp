// The least a program must do to draw a card like the widgets' into a PNG: the card's texts in
// its typeface with pango on a cairo image, written as PNG; the signed-out card's texts, or,
// built with BASELINE_GET, one GET with libcurl first and the signed-in card's texts (as a
// signed-in render fetches the day and shows it). The baselines of the headless
// render's memory in bench_widget_memory.
//   bench_card_baseline OUT.png
//   bench_card_baseline_get OUT.png URL
#include <pango/pangocairo.h>
#ifdef BASELINE_GET
#include "baseline_get.h"
#endif

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
#ifdef BASELINE_GET
    if (argc < 3)
        return 2;
    if (tavu::bench::getWithCurl(argv[2]).empty())
        return 1;
#endif
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 364, 233);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.97, 0.96, 0.94);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC 11");
    pango_layout_set_font_description(layout, font);
#ifdef BASELINE_GET
    // The signed-in card: the day's sessions.
    pango_layout_set_markup(layout,
                            "2026年12月15日\n<b>今日预约 4 位</b>\n"
                            "<b>09:00–09:50</b> 张*  <b>咨询记录</b>\n"
                            "<b>10:00–10:50</b> 李*  <b>咨询记录</b>\n"
                            "<b>14:00–14:50</b> 王*\n另有 1 条 · 打开查看全部\n"
                            "<b>新建预约</b>  <b>新建来访</b>\n朗序 · 来访日程",
                            -1);
#else
    // The signed-out card.
    pango_layout_set_markup(layout,
                            "December 15, 2026\n<b>登录后查看排班</b>\n打开软件同步排班\n"
                            "<b>新建预约</b>  <b>新建来访</b>\n朗序 · 来访日程",
                            -1);
#endif
    cairo_move_to(cr, 14, 12);
    pango_cairo_show_layout(cr, layout);
    const bool written = cairo_surface_write_to_png(surface, argv[1]) == CAIRO_STATUS_SUCCESS;
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return written ? 0 : 1;
}
