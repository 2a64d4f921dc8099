#include <gtest/gtest.h>

#include "ClapTestModule.h"
#include "ClapTestPlugin.h"

using namespace vevodovaru::test;

// Hosts such as Qtractor ask for resize hints every time they open the editor and log an error
// when the plug-in gives none. The window has one size, so the answer is always "no resizing".
TEST (ClapGuiHints, FixedSizeEditorGivesHintsBeforeAndAfterItExists)
{
    ClapTestModule module;
    ASSERT_TRUE (module.isLoaded()) << module.getError();

    ClapTestHost host;
    ClapTestPlugin plugin (module, host);
    ASSERT_TRUE (plugin.isValid());
    ASSERT_NE (plugin.gui, nullptr);

    clap_gui_resize_hints_t hints { true, true, false, 7, 7 };
    ASSERT_TRUE (plugin.gui->get_resize_hints (plugin.get(), &hints));
    EXPECT_FALSE (hints.can_resize_horizontally);
    EXPECT_FALSE (hints.can_resize_vertically);
    EXPECT_TRUE (hints.preserve_aspect_ratio);
    EXPECT_FALSE (plugin.gui->get_resize_hints (plugin.get(), nullptr));

    ASSERT_TRUE (plugin.gui->create (plugin.get(), CLAP_WINDOW_API_X11, false));
    hints = { true, true, false, 0, 0 };
    ASSERT_TRUE (plugin.gui->get_resize_hints (plugin.get(), &hints));
    EXPECT_FALSE (hints.can_resize_horizontally);
    EXPECT_FALSE (hints.can_resize_vertically);
    EXPECT_TRUE (hints.preserve_aspect_ratio);
    EXPECT_EQ (hints.aspect_ratio_width, 360u);
    EXPECT_EQ (hints.aspect_ratio_height, 649u);
    EXPECT_FALSE (plugin.gui->can_resize (plugin.get()));
    plugin.gui->destroy (plugin.get());
}
