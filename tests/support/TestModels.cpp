/*
 * Lists the rows of the model table with their PPD names and works out page sizes in pixels.
 */
#include "TestModels.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport {

int TestModel::Dpi() const
{
    return traits->resolutionRule == RESOLUTION_FIXED ? traits->fixedDpi : traits->unitDpi;
}

int TestModel::Width() const
{
    // Converts from unitDpi to Dpi(): a width of 1000 at 300 becomes 2000 at 600. Multiplying
    // first keeps the integer division from losing the ratio.
    return traits->page.width * Dpi() / traits->unitDpi;
}

int TestModel::Height() const
{
    return traits->page.height * Dpi() / traits->unitDpi;
}

const std::vector<TestModel>& TestModels()
{
    // Built on first use and kept, so references to its entries stay valid.
    static const std::vector<TestModel> models = [] {
        std::vector<TestModel> list;
        for (const ModelTraits* row : AllModelTraits()) {
            list.push_back({PpdName(*row), row});
        }
        return list;
    }();
    return models;
}

const TestModel& TestModelNamed(const std::string& name)
{
    for (const TestModel& model : TestModels()) {
        if (model.name == name) {
            return model;
        }
    }
    std::fprintf(stderr, "no model named %s in the model table\n", name.c_str());
    std::abort();
}

}  // namespace testsupport
