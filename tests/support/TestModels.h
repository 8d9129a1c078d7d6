#pragma once
// The models of every test and fuzz target that goes through all models: one
// per row of the filter's model table, so that a new row is printed and checked
// by them with no test to edit.

#include <ostream>
#include <string>
#include <vector>

#include "Job/ModelTraits.h"

namespace testsupport {

struct TestModel {
    // The PPD's name without ".ppd"; the virtual printer knows the model by it too.
    std::string name;
    const ModelTraits* traits = nullptr;

    int Number() const { return traits->number; }
    // The resolution a job of the model's standard page is sent in.
    int Dpi() const;
    // The standard page at Dpi().
    int Width() const;
    int Height() const;
};

const std::vector<TestModel>& TestModels();
// The model of that name; aborts for a name without a row (a test that names
// a model picks one of the table).
const TestModel& TestModelNamed(const std::string& name);

// Test listings name the model instead of dumping the parameter's bytes.
inline void PrintTo(const TestModel& model, std::ostream* out)
{
    *out << model.name;
}

}  // namespace testsupport
