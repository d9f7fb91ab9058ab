// Dense row-major tensors passed to and returned from a model run. A tensor either owns its
// elements (built from a shape and data, or zero-filled as a pre-shaped output the run
// writes into), views a caller buffer that must outlive the run, or is an empty output slot
// that the runtime fills with a tensor of its own allocation. All runtime objects are
// released by the destructor, on every path.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "neural/ort_api.h"

namespace tv {

// Element types, numbered as the runtime numbers them.
enum class TensorType : int { Float = 1, Int32 = 6, Int64 = 7, Bool = 9 };

class Tensor {
 public:
  // An empty output slot: the runtime allocates the output during the run.
  Tensor() = default;
  Tensor(Tensor&&) noexcept = default;
  Tensor& operator=(Tensor&&) noexcept = default;
  ~Tensor();

  // Owning tensors over data whose length must equal the product of shape (checked when the
  // tensor is handed to a run). Bools are one byte each holding 0 or 1.
  static Tensor Floats(std::vector<int64_t> shape, std::vector<float> data);
  static Tensor Int64s(std::vector<int64_t> shape, std::vector<int64_t> data);
  static Tensor Int32s(std::vector<int64_t> shape, std::vector<int32_t> data);
  static Tensor Bools(std::vector<int64_t> shape, std::vector<uint8_t> data);
  // A zero-filled tensor of the given shape: a pre-shaped output, or a constant input.
  static Tensor Zeros(TensorType type, std::vector<int64_t> shape);
  // A tensor over a caller buffer, which must stay alive and unmoved until the run returns.
  static Tensor ViewFloats(std::vector<int64_t> shape, std::span<float> data);

  // True for an output slot the runtime has not filled (yet).
  bool empty() const { return kind_ == Kind::Slot; }
  TensorType type() const { return type_; }
  const std::vector<int64_t>& shape() const { return shape_; }
  // Number of elements held (0 for an empty slot).
  size_t size() const;

  // The elements; an empty span when the element type differs.
  std::span<const float> floats() const { return as<float>(TensorType::Float); }
  std::span<float> floats() { return asMutable<float>(TensorType::Float); }
  std::span<const int64_t> int64s() const { return as<int64_t>(TensorType::Int64); }
  std::span<const int32_t> int32s() const { return as<int32_t>(TensorType::Int32); }
  std::span<const uint8_t> bools() const { return as<uint8_t>(TensorType::Bool); }

  // Used by ONNXModel::Run: a runtime value over this tensor's elements (created on demand
  // and kept until the tensor dies), and adoption of a runtime-allocated output.
  Result<ort::OrtValue*> value(const std::string& name);
  Status adopt(ort::OrtValue* value);

 private:
  struct ValueDeleter {
    void operator()(ort::OrtValue* v) const;
  };
  template <typename T>
  static Tensor owning(TensorType type, std::vector<int64_t> shape, std::vector<T> data);
  std::span<std::byte> storage();
  std::span<const std::byte> storage() const;
  template <typename T>
  std::span<const T> as(TensorType want) const {
    if (type_ != want || empty()) return {};
    auto s = storage();
    return {reinterpret_cast<const T*>(s.data()), s.size() / sizeof(T)};
  }
  template <typename T>
  std::span<T> asMutable(TensorType want) {
    if (type_ != want || empty()) return {};
    auto s = storage();
    return {reinterpret_cast<T*>(s.data()), s.size() / sizeof(T)};
  }

  enum class Kind { Slot, Owned, View, RuntimeOwned };
  Kind kind_ = Kind::Slot;
  TensorType type_ = TensorType::Float;
  std::vector<int64_t> shape_;
  std::vector<std::byte> bytes_;      // owned elements
  std::span<std::byte> view_;         // or a caller buffer
  std::span<std::byte> runtimeData_;  // or the buffer of a runtime-allocated output
  std::unique_ptr<ort::OrtValue, ValueDeleter> value_;
};

// Bytes per element of a type.
size_t TensorElementSize(TensorType type);

}  // namespace tv
