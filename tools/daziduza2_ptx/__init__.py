"""Device results without a GPU: replay nvcc's PTX with exact rounding
(replay), replay launches the cpu backend recorded and compare their bytes
(check), and check that ptxas fused no multiply-add of its own (audit)."""
