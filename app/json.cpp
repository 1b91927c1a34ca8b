// Writing the dump document as JSON and as an indented outline.
#include "app/json.h"

#include <cstdio>

namespace corvane::app {
namespace {

std::string Quote(const std::string &S) {
  std::string Out = "\"";
  for (unsigned char C : S) {
    switch (C) {
      case '"': Out += "\\\""; break;
      case '\\': Out += "\\\\"; break;
      case '\n': Out += "\\n"; break;
      case '\r': Out += "\\r"; break;
      case '\t': Out += "\\t"; break;
      default:
        if (C < 0x20) {
          char Buffer[8];
          std::snprintf(Buffer, sizeof Buffer, "\\u%04x", C);
          Out += Buffer;
        } else {
          Out.push_back((char)C);
        }
    }
  }
  return Out + "\"";
}

}  // namespace

Doc &Doc::Set(const std::string &Key, Doc Value) {
  for (auto &Item : Items_) {
    if (Item.first == Key) {
      Item.second = std::move(Value);
      return Item.second;
    }
  }
  Items_.emplace_back(Key, std::move(Value));
  return Items_.back().second;
}

Doc &Doc::Add(Doc Value) {
  Items_.emplace_back(std::string(), std::move(Value));
  return Items_.back().second;
}

std::string Doc::Scalar() const {
  switch (Kind_) {
    case kNull: return "null";
    case kBool: return Number_ ? "true" : "false";
    case kNumber: return Negative_ ? std::to_string((int64_t)Number_) : std::to_string(Number_);
    default: return Text_;
  }
}

std::string Doc::Json(int Indent) const {
  if (Kind_ == kString) return Quote(Text_);
  if (Kind_ != kList && Kind_ != kMap) return Scalar();
  if (Items_.empty()) return Kind_ == kList ? "[]" : "{}";
  std::string Pad(Indent + 2, ' ');
  std::string Out = Kind_ == kList ? "[\n" : "{\n";
  for (size_t I = 0; I < Items_.size(); ++I) {
    Out += Pad;
    if (Kind_ == kMap) Out += Quote(Items_[I].first) + ": ";
    Out += Items_[I].second.Json(Indent + 2);
    Out += I + 1 < Items_.size() ? ",\n" : "\n";
  }
  return Out + std::string(Indent, ' ') + (Kind_ == kList ? "]" : "}");
}

std::string Doc::Outline(int Indent) const {
  std::string Out;
  std::string Pad(Indent, ' ');
  for (const auto &[Key, Value] : Items_) {
    std::string Lead = Kind_ == kList ? Pad + "- " : Pad + Key + ":";
    if (Value.Kind_ == kList || Value.Kind_ == kMap) {
      if (Value.Items_.empty()) continue;
      if (Kind_ == kList && Value.Kind_ == kMap) {
        // A list member's first field goes on the dash line.
        std::string Inner = Value.Outline(Indent + 2);
        Out += Pad + "- " + Inner.substr(Indent + 2);
      } else {
        Out += Lead + "\n" + Value.Outline(Indent + 2);
      }
    } else {
      Out += Lead + (Kind_ == kList ? "" : " ") + Value.Scalar() + "\n";
    }
  }
  return Out;
}

}  // namespace corvane::app
