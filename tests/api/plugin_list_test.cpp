// plugins.txt, the list every build route, script and test reads, names the
// plug-ins of the layer's tables, in their order.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "api/plugin_inputs.hpp"

namespace {

TEST(PluginList, NamesEveryTableOfTheLayerInOrder) {
    std::ifstream file(SMO_PLUGINS_FILE);
    ASSERT_TRUE(file) << SMO_PLUGINS_FILE;
    std::vector<std::string> listed;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line[0] != '#') listed.push_back(line);
    }
    std::vector<std::string> tables;
    for (const smo::api::PluginSpec* plugin : smo::api::kPlugins) tables.push_back(plugin->name);
    EXPECT_EQ(listed, tables);
}

}  // namespace
