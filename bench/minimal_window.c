/* The floor of the toolkit stack for bench/perf.sh: one WebKitGTK window of the program's size
 * that loads a small page from a file. --hidden loads it in a window that is never shown. */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  gboolean hidden = argc > 2 && strcmp(argv[2], "--hidden") == 0;
  if (argc < 2) return 2;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 660);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gchar *uri = g_filename_to_uri(argv[1], NULL, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show(view);
  if (!hidden) gtk_widget_show(window);
  gtk_main();
  return 0;
}
