// plugins.txt, the list every build route, script and test reads, names the
// plug-ins of the layer's tables, in their order, and the builder
// kernel_tensor, whose checks the layer has beside them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "api/description_checks.hpp"
#include "api/plugin_inputs.hpp"

namespace {

TEST(PluginList, NamesEveryTableOfTheLayerInOrder) {
    std::ifstream file(SMO_PLUGINS_FILE);
    ASSERT_TRUE(file) << SMO_PLUGINS_FILE;
    std::vector<std::string> listed;
    std::vector<std::string> builders;
    const std::string builder = "builder ";
    for (std::string line; std::getline(file, line);) {
        if (line.compare(0, builder.size(), builder) == 0) {
            builders.push_back(line.substr(builder.size()));
        } else if (!line.empty() && line[0] != '#') {
            listed.push_back(line);
        }
    }
    std::vector<std::string> tables;
    for (const smo::api::PluginSpec* plugin : smo::api::kPlugins) tables.push_back(plugin->name);
    EXPECT_EQ(listed, tables);
    EXPECT_EQ(builders, std::vector<std::string>{smo::api::kKernelTensorName});
}

}  // namespace
