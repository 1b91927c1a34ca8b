// `corvane dump` under an arbitrary package-list file: the file is checked,
// its form sets parsed as the command parses them, and the document written
// both as JSON and as YAML. Whatever the form sets hold (names, texts,
// expressions, values), each output must read back as one well-formed
// document of its language.
#include <yaml.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "app/dump.h"
#include "app/package_file.h"
#include "app/session.h"
#include "app/writer.h"
#include "fuzz/check.h"

namespace {

using corvane::app::DumpDocument;
using corvane::app::DumpWriter;
using corvane::app::PackageFile;

// Writes the dump of Files with Writer; false when a form set fails to load.
bool Dump(const std::vector<PackageFile> &Files, DumpWriter &Writer) {
  corvane::app::Session S;
  std::string Error;
  Check(S.Start(&Error));
  DumpDocument Document(Files, Writer);
  auto Visit = [&](const corvane::app::LoadedFormSet &L) { Document.FormSet(0, L.FormSet); };
  if (!S.LoadFiles(Files, Visit, &Error, false)) return false;
  const bool Finished = Document.Finish(&Error);
  if (!Finished) fprintf(stderr, "dump not finished: %s\n", Error.c_str());
  Check(Finished);
  return true;
}

// True when Text is one YAML document libyaml reads without an error.
bool ReadsAsYaml(const std::string &Text) {
  yaml_parser_t Parser;
  Check(yaml_parser_initialize(&Parser) == 1);
  yaml_parser_set_input_string(&Parser, reinterpret_cast<const unsigned char *>(Text.data()), Text.size());
  bool Good = true;
  int Documents = 0;
  for (;;) {
    yaml_event_t Event;
    if (yaml_parser_parse(&Parser, &Event) != 1) {
      Good = false;
      break;
    }
    const yaml_event_type_t Type = Event.type;
    yaml_event_delete(&Event);
    if (Type == YAML_DOCUMENT_START_EVENT) Documents++;
    if (Type == YAML_STREAM_END_EVENT) break;
  }
  yaml_parser_delete(&Parser);
  return Good && Documents == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  std::vector<PackageFile> Files(1);
  Files[0].Path = "fuzz.hpk";
  std::string Error;
  if (!corvane::app::ParsePackageFile(std::vector<uint8_t>(Data, Data + Size), &Files[0], &Error)) {
    Check(!Error.empty());
    return 0;
  }

  std::ostringstream Json;
  std::unique_ptr<DumpWriter> JsonWriter = corvane::app::MakeJsonWriter(Json);
  if (!Dump(Files, *JsonWriter)) return 0;
  rapidjson::Document Parsed;
  Parsed.Parse<rapidjson::kParseValidateEncodingFlag>(Json.str().c_str(), Json.str().size());
  Check(!Parsed.HasParseError() && Parsed.IsObject());

  std::ostringstream Yaml;
  std::unique_ptr<DumpWriter> YamlWriter = corvane::app::MakeYamlWriter(Yaml);
  Check(Dump(Files, *YamlWriter));
  Check(ReadsAsYaml(Yaml.str()));
  return 0;
}
