#pragma once

#include <memory>
#include <ostream>

#include <nlohmann/json.hpp>

namespace tavu {

// An immutable JSON value shared by all its copies: the entries of one timeline all show the
// same snapshot, and copying it must not copy the whole day's schedule each time. Reads like a
// const nlohmann::json (it converts to one), and is made from one implicitly.
class SharedJson {
  public:
    SharedJson() : value_(emptyObject()) {}
    SharedJson(nlohmann::json value) // NOLINT: implicit on purpose
        : value_(std::make_shared<const nlohmann::json>(std::move(value))) {}

    operator const nlohmann::json&() const { return *value_; } // NOLINT
    const nlohmann::json& get() const { return *value_; }
    const nlohmann::json& operator*() const { return *value_; }
    const nlohmann::json* operator->() const { return value_.get(); }

    template <class Key> const nlohmann::json& operator[](const Key& key) const {
        return (*value_)[key];
    }
    template <class Key> const nlohmann::json& at(const Key& key) const { return value_->at(key); }
    template <class Key> bool contains(const Key& key) const { return value_->contains(key); }
    template <class Key> auto find(const Key& key) const { return value_->find(key); }
    auto begin() const { return value_->begin(); }
    auto end() const { return value_->end(); }
    std::size_t size() const { return value_->size(); }
    bool empty() const { return value_->empty(); }
    bool is_object() const { return value_->is_object(); } // NOLINT: the JSON library's name
    std::string dump(int indent = -1) const { return value_->dump(indent); }

    friend bool operator==(const SharedJson& a, const SharedJson& b) {
        return a.value_ == b.value_ || *a.value_ == *b.value_;
    }
    friend bool operator==(const SharedJson& a, const nlohmann::json& b) { return *a.value_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedJson& value) {
        return out << *value;
    }

  private:
    static const std::shared_ptr<const nlohmann::json>& emptyObject() {
        static const auto object = std::make_shared<const nlohmann::json>(nlohmann::json::object());
        return object;
    }
    std::shared_ptr<const nlohmann::json> value_;
};

} // namespace tavu
