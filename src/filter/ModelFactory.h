#pragma once
// Creates the card printer and the renderer of the job's model: each model
// family has one printer class and one renderer, and the model's row in the
// model table names its family.

#include <memory>

#include "Job/JobInfo.h"

class CardPrinter;
class Render;

class ModelFactory {
public:
    // None when the job's model has no row in the model table.
    static std::unique_ptr<CardPrinter> CreatePrinter(const JobInfo& job);
    static std::unique_ptr<Render> CreateRender(const JobInfo& job);
};
