# Compiler flags that keep every floating-point operation as written.
if(MSVC)
  # /fp:precise without /fp:contract: no fused multiply-add.
  set(SMO_FP_FLAGS /fp:precise)
else()
  set(SMO_FP_FLAGS -ffp-contract=off -fno-fast-math)
endif()
