"""Device results without a GPU: replay nvcc's PTX with exact rounding
(replay), and check that ptxas fused no multiply-add of its own (audit)."""
