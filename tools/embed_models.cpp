// Build-time generator of the embedded tone-model table.
//
//   embed_models <output.cpp> <name> <model.nam> [<name> <model.nam> ...]
//
// For each model file it embeds the compact JSON text of the members "version", "metadata",
// "architecture" and "config" (in the order the file has them; "weights" and anything else left
// out) and the weights as float32 hex-float literals, which are exact. The output is written to
// a temporary sibling and moved over the target, so an interrupted build never leaves half a
// table behind. Any malformed input fails the build with a message.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    struct Model
    {
        std::string name;
        std::string description;
        std::vector<float> weights;
    };

    Model readModel (const std::string& name, const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        if (! in)
            throw std::runtime_error ("cannot open " + path);

        const auto file = nlohmann::ordered_json::parse (in);
        if (! file.is_object())
            throw std::runtime_error (path + ": not a JSON object");

        static const char* const wanted[] = { "version", "metadata", "architecture", "config" };

        nlohmann::ordered_json description = nlohmann::ordered_json::object();
        for (const auto& item : file.items())
            for (const char* key : wanted)
                if (item.key() == key)
                    description[item.key()] = item.value();

        for (const char* key : wanted)
            if (! description.contains (key))
                throw std::runtime_error (path + ": member \"" + key + "\" missing");

        const auto weights = file.find ("weights");
        if (weights == file.end() || ! weights->is_array() || weights->empty())
            throw std::runtime_error (path + ": \"weights\" is not a non-empty array");

        Model model;
        model.name = name;
        model.description = description.dump();
        model.weights.reserve (weights->size());

        for (const auto& w : *weights)
        {
            if (! w.is_number())
                throw std::runtime_error (path + ": a weight is not a number");

            const auto value = (float) w.get<double>();
            if (! std::isfinite (value))
                throw std::runtime_error (path + ": a weight is not finite as float32");

            model.weights.push_back (value);
        }

        return model;
    }

    // A C string literal that stays plain ASCII and means exactly the given bytes.
    std::string quoted (const std::string& text)
    {
        std::string out;
        int column = 0;
        out += "        \"";

        for (unsigned char c : text)
        {
            if (c == '"' || c == '\\' || c == '?')
            {
                out += '\\';
                out += (char) c;
            }
            else if (c < 0x20 || c >= 0x7f)
            {
                char octal[8];
                std::snprintf (octal, sizeof (octal), "\\%03o", (unsigned) c);
                out += octal;
            }
            else
            {
                out += (char) c;
            }

            if (++column == 96)
            {
                out += "\"\n        \"";
                column = 0;
            }
        }

        out += "\"";
        return out;
    }

    std::string hexFloat (float value)
    {
        char text[48];
        std::snprintf (text, sizeof (text), "%af", (double) value);
        return text;
    }

    std::string generate (const std::vector<Model>& models)
    {
        std::ostringstream out;
        out << "// Generated at build time by tools/embed_models.cpp from the .nam model files. Do not edit.\n\n"
               "#include \"engine/EmbeddedModels.h\"\n\n"
               "#include <cstring>\n\n"
               "namespace vevodovaru\n{\n    namespace\n    {\n";

        for (size_t m = 0; m < models.size(); ++m)
        {
            const auto& model = models[m];
            out << "        // " << model.name << ": " << model.description.size() << " bytes of description\n";
            out << "        const char description" << m << "[] =\n" << quoted (model.description) << ";\n\n";
            out << "        const float weights" << m << "[" << model.weights.size() << "] = {\n";

            for (size_t i = 0; i < model.weights.size(); ++i)
                out << (i % 6 == 0 ? "            " : " ") << hexFloat (model.weights[i])
                    << (i + 1 < model.weights.size() ? "," : "") << (i % 6 == 5 ? "\n" : "");

            out << "\n        };\n\n";
        }

        out << "    }\n\n    const EmbeddedModel embeddedModels[] = {\n";
        for (size_t m = 0; m < models.size(); ++m)
            out << "        { " << quoted (models[m].name).substr (8) << ", description" << m << ", weights" << m
                << ", " << models[m].weights.size() << "u },\n";
        out << "    };\n\n";

        out << "    const std::size_t numEmbeddedModels = " << models.size() << ";\n\n"
               "    const EmbeddedModel* findEmbeddedModel (const char* name) noexcept\n    {\n"
               "        if (name == nullptr)\n            return nullptr;\n\n"
               "        for (const auto& model : embeddedModels)\n"
               "            if (std::strcmp (model.name, name) == 0)\n                return &model;\n\n"
               "        return nullptr;\n    }\n}\n";
        return out.str();
    }

    void writeAtomically (const std::string& path, const std::string& content)
    {
        const std::string temporary = path + ".tmp";
        {
            std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
            out << content;
            out.flush();
            if (! out)
            {
                std::remove (temporary.c_str());
                throw std::runtime_error ("cannot write " + temporary);
            }
        }

        if (std::rename (temporary.c_str(), path.c_str()) != 0)
        {
            std::remove (temporary.c_str());
            throw std::runtime_error ("cannot move " + temporary + " to " + path);
        }
    }
}

int main (int argc, char** argv)
{
    if (argc < 4 || (argc - 2) % 2 != 0)
    {
        std::cerr << "usage: embed_models <output.cpp> <name> <model.nam> [<name> <model.nam> ...]\n";
        return 2;
    }

    try
    {
        std::vector<Model> models;
        for (int a = 2; a + 1 < argc; a += 2)
            models.push_back (readModel (argv[a], argv[a + 1]));

        writeAtomically (argv[1], generate (models));

        for (const auto& model : models)
            std::cout << "embedded " << model.name << ": " << model.description.size() << " bytes of description, "
                      << model.weights.size() << " weights\n";
    }
    catch (const std::exception& e)
    {
        std::cerr << "embed_models: " << e.what() << "\n";
        return 1;
    }

    return 0;
}
