// Reading the dump's YAML (libyaml's parser) and JSON (RapidJSON) back into
// one tree, so that tests check what a reader of either format gets.
#pragma once

#include <rapidjson/document.h>
#include <yaml.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace documents {

struct Node {
  enum Kind { kScalar, kList, kMap } Type = kScalar;
  std::string Text;    // a scalar's text
  bool Typed = false;  // YAML: a plain scalar; JSON: a number, truth value or null
  std::vector<std::pair<std::string, Node>> Items;  // list members have empty keys

  // The member of a map with this key, or null.
  const Node *Get(const std::string &Key) const {
    for (const auto &[K, V] : Items) {
      if (K == Key) return &V;
    }
    return nullptr;
  }
};

inline Node FromYamlNode(yaml_document_t &Doc, yaml_node_t *N) {
  Node Out;
  if (N->type == YAML_SCALAR_NODE) {
    Out.Text.assign((const char *)N->data.scalar.value, N->data.scalar.length);
    Out.Typed = N->data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
  } else if (N->type == YAML_SEQUENCE_NODE) {
    Out.Type = Node::kList;
    for (yaml_node_item_t *I = N->data.sequence.items.start; I < N->data.sequence.items.top; ++I) {
      Out.Items.emplace_back("", FromYamlNode(Doc, yaml_document_get_node(&Doc, *I)));
    }
  } else {
    Out.Type = Node::kMap;
    for (yaml_node_pair_t *P = N->data.mapping.pairs.start; P < N->data.mapping.pairs.top; ++P) {
      Out.Items.emplace_back(FromYamlNode(Doc, yaml_document_get_node(&Doc, P->key)).Text,
                             FromYamlNode(Doc, yaml_document_get_node(&Doc, P->value)));
    }
  }
  return Out;
}

// False with Error set when Text is not one well-formed YAML document.
inline bool ParseYaml(const std::string &Text, Node *Out, std::string *Error) {
  yaml_parser_t Parser;
  yaml_parser_initialize(&Parser);
  yaml_parser_set_input_string(&Parser, (const unsigned char *)Text.data(), Text.size());
  yaml_document_t Doc;
  bool Ok = yaml_parser_load(&Parser, &Doc) != 0;
  if (!Ok) {
    *Error = std::string(Parser.problem != nullptr ? Parser.problem : "unknown") + " at line " +
             std::to_string(Parser.problem_mark.line + 1);
  } else {
    yaml_node_t *Root = yaml_document_get_root_node(&Doc);
    Ok = Root != nullptr;
    if (Ok) *Out = FromYamlNode(Doc, Root);
    if (!Ok) *Error = "no document";
    yaml_document_delete(&Doc);
    yaml_document_t Next;  // exactly one document
    if (Ok && yaml_parser_load(&Parser, &Next)) {
      if (yaml_document_get_root_node(&Next) != nullptr) Ok = false, *Error = "more than one document";
      yaml_document_delete(&Next);
    }
  }
  yaml_parser_delete(&Parser);
  return Ok;
}

inline Node FromJsonValue(const rapidjson::Value &V) {
  Node Out;
  if (V.IsObject()) {
    Out.Type = Node::kMap;
    for (auto M = V.MemberBegin(); M != V.MemberEnd(); ++M) {
      Out.Items.emplace_back(M->name.GetString(), FromJsonValue(M->value));
    }
  } else if (V.IsArray()) {
    Out.Type = Node::kList;
    for (const rapidjson::Value &E : V.GetArray()) Out.Items.emplace_back("", FromJsonValue(E));
  } else if (V.IsString()) {
    Out.Text.assign(V.GetString(), V.GetStringLength());
  } else {
    Out.Typed = true;
    Out.Text = V.IsBool() ? (V.GetBool() ? "true" : "false") : V.IsUint64() ? std::to_string(V.GetUint64()) : "null";
  }
  return Out;
}

inline bool ParseJson(const std::string &Text, Node *Out, std::string *Error) {
  rapidjson::Document D;
  D.Parse(Text.c_str(), Text.size());
  if (D.HasParseError()) {
    *Error = "JSON parse error " + std::to_string((int)D.GetParseError()) + " at " + std::to_string(D.GetErrorOffset());
    return false;
  }
  *Out = FromJsonValue(D);
  return true;
}

// The tree without its empty lists and maps (the YAML dump leaves them out).
inline Node WithoutEmpty(const Node &N) {
  Node Out = N;
  Out.Items.clear();
  for (const auto &[K, V] : N.Items) {
    Node Child = WithoutEmpty(V);
    if (Child.Type != Node::kScalar && Child.Items.empty()) continue;
    Out.Items.emplace_back(K, std::move(Child));
  }
  return Out;
}

// Whether a reader of YAML 1.1 or 1.2 takes a plain scalar as a number, a
// date, a truth value or null rather than a text.
inline bool ResolvesAsNonText(const std::string &T) {
  static const std::regex kNonText(
      "|~|null|Null|NULL|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?(0b[01_]+|0o?[0-7_]+|0x[0-9a-fA-F_]+|[0-9][0-9_]*(:[0-5]?[0-9])*)"
      "|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}.*");
  return std::regex_match(T, kNonText);
}

// Empty when the YAML tree says what the JSON tree says, else where it differs.
inline std::string Difference(const Node &Yaml, const Node &Json, const std::string &Path = "") {
  if (Yaml.Type != Json.Type) return Path + ": a different kind of value";
  if (Yaml.Type == Node::kScalar) {
    if (Yaml.Text != Json.Text) return Path + ": \"" + Yaml.Text + "\" against \"" + Json.Text + "\"";
    bool YamlTyped = Yaml.Typed && ResolvesAsNonText(Yaml.Text);
    if (YamlTyped != Json.Typed) return Path + ": \"" + Yaml.Text + "\" is read as another type";
    return "";
  }
  if (Yaml.Items.size() != Json.Items.size()) return Path + ": " + std::to_string(Yaml.Items.size()) +
                                                    " members against " + std::to_string(Json.Items.size());
  for (size_t I = 0; I < Yaml.Items.size(); ++I) {
    const std::string Here = Path + "/" + (Yaml.Type == Node::kMap ? Yaml.Items[I].first : std::to_string(I));
    if (Yaml.Items[I].first != Json.Items[I].first) return Here + ": key against " + Json.Items[I].first;
    std::string D = Difference(Yaml.Items[I].second, Json.Items[I].second, Here);
    if (!D.empty()) return D;
  }
  return "";
}

}  // namespace documents
