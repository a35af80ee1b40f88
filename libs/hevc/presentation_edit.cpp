// The presentation edit, in exact rational arithmetic.
//
// A moved time is Offset + (PTS - Start) over three unrelated 64-bit timescales: its
// numerator and denominator need up to about 192 bits before they are reduced, so they are
// computed with OpenSSL's unbounded integers and only the reduced result must fit.
#include "hevc/presentation_edit.h"

#include <openssl/bn.h>

#include <memory>
#include <optional>

#include "hevc/errors.h"

namespace strev::hevc {

namespace {

struct bnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using bignum = std::unique_ptr<BIGNUM, bnFree>;

bignum fresh() { return bignum(BN_new()); }

// The exact value of a signed 64-bit integer, INT64_MIN included.
void setSigned(BIGNUM* bn, int64_t v) {
  const uint64_t magnitude = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  BN_set_word(bn, magnitude);
  BN_set_negative(bn, v < 0 ? 1 : 0);
}

void setUnsigned(BIGNUM* bn, uint64_t v) { BN_set_word(bn, v); }


// The edit's three times as fractions, and the arithmetic of one picture.
class editArithmetic {
 public:
  editArithmetic(const Flavour& flavour, const editWindow& edit) : flavour_(&flavour), ctx_(BN_CTX_new()) {
    for (auto* n : {&sn_, &sd_, &dn_, &dd_, &on_, &od_, &pn_, &pd_, &rn_, &rd_, &tn_, &td_, &a_, &b_, &g_}) {
      *n = fresh();
    }
    setSigned(sn_.get(), edit.Start.Value);
    setUnsigned(sd_.get(), edit.Start.Timescale);
    setSigned(dn_.get(), edit.Duration.Value);
    setUnsigned(dd_.get(), edit.Duration.Timescale);
    setSigned(on_.get(), edit.Offset.Value);
    setUnsigned(od_.get(), edit.Offset.Timescale);
  }

  bool ok() const {
    return ctx_ && sn_ && sd_ && dn_ && dd_ && on_ && od_ && pn_ && pd_ && rn_ && rd_ && tn_ && td_ && a_ && b_ && g_;
  }

  // Nothing when the picture is dropped; else its moved time, or a failure.
  Result<std::optional<Timestamp>> move(const Timestamp& pts) {
    BN_CTX* c = ctx_.get();
    setSigned(pn_.get(), pts.Value);
    setUnsigned(pd_.get(), pts.Timescale);
    // r = p/q - s/t = (p t - s q) / (q t)
    BN_mul(a_.get(), pn_.get(), sd_.get(), c);
    BN_mul(b_.get(), sn_.get(), pd_.get(), c);
    BN_sub(rn_.get(), a_.get(), b_.get());
    BN_mul(rd_.get(), pd_.get(), sd_.get(), c);
    if (BN_is_negative(rn_.get())) return std::optional<Timestamp>();
    // r >= d/u  <=>  rn u >= d rd
    BN_mul(a_.get(), rn_.get(), dd_.get(), c);
    BN_mul(b_.get(), dn_.get(), rd_.get(), c);
    if (BN_cmp(a_.get(), b_.get()) >= 0) return std::optional<Timestamp>();
    // t = o/w + rn/rd = (o rd + rn w) / (w rd), reduced
    BN_mul(a_.get(), on_.get(), rd_.get(), c);
    BN_mul(b_.get(), rn_.get(), od_.get(), c);
    BN_add(tn_.get(), a_.get(), b_.get());
    BN_mul(td_.get(), od_.get(), rd_.get(), c);
    BN_gcd(g_.get(), tn_.get(), td_.get(), c);
    if (!BN_is_zero(g_.get()) && !BN_is_one(g_.get())) {
      BN_div(tn_.get(), nullptr, tn_.get(), g_.get(), c);
      BN_div(td_.get(), nullptr, td_.get(), g_.get(), c);
    }
    const bool negative = BN_is_negative(tn_.get()) != 0;
    const int bits = BN_num_bits(tn_.get());
    // The numerator fits [-2^63, 2^63 - 1]; the denominator [1, 2^64 - 1].
    const bool numeratorFits = bits <= 63 || (negative && bits == 64 && BN_get_word(tn_.get()) == (uint64_t{1} << 63));
    if (!numeratorFits || BN_num_bits(td_.get()) > 64 || BN_is_zero(td_.get())) {
      return fieldError(*flavour_, "edit-timing-range", flavour_->unsupported);
    }
    const uint64_t magnitude = BN_get_word(tn_.get());
    Timestamp t;
    t.Value = negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
    t.Timescale = BN_get_word(td_.get());
    t.Valid = true;
    return std::optional<Timestamp>(t);
  }

 private:
  const Flavour* flavour_;
  std::unique_ptr<BN_CTX, bnFree> ctx_;
  bignum sn_, sd_, dn_, dd_, on_, od_, pn_, pd_, rn_, rd_, tn_, td_, a_, b_, g_;
};

}  // namespace

Result<void> validateEdit(const Flavour& flavour, const editWindow& edit) {
  for (const Timestamp* t : {&edit.Start, &edit.Duration, &edit.Offset}) {
    if (!t->Valid || t->Timescale == 0 || t->Value < 0) return fieldError(flavour, "presentation-edit", flavour.unsupported);
  }
  return Ok();
}

Result<void> applyEdit(const Flavour& flavour, const Context& ctx, std::vector<resolvedPicture>& pictures,
                       const editWindow& edit) {
  TRY(validateEdit(flavour, edit));
  editArithmetic arithmetic(flavour, edit);
  if (!arithmetic.ok()) return Wrap(flavour.resourceLimit, "exact time arithmetic");
  size_t kept = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    if (auto err = ctx.Err()) return *err;
    const Timestamp& pts = pictures[i].picture.PTS;
    if (!pts.Valid || pts.Timescale == 0) return fieldError(flavour, "edit-timing", flavour.unsupported);
    const std::optional<Timestamp> moved = TRY(arithmetic.move(pts));
    if (!moved) continue;
    if (kept != i) pictures[kept] = std::move(pictures[i]);
    pictures[kept].picture.PTS = *moved;
    ++kept;
  }
  pictures.resize(kept);
  return Ok();
}

}  // namespace strev::hevc
