/**
 * Upload progress in percent: programming (phase 1) fills the bar to 89 %,
 * verifying (phase 2) takes it to 100 %; any other phase counts as 0.
 */
export function uploadPercent(total: number, done: number, phase: number): number {
  let y = 0
  if (phase === 1) y = done / (total * 1.125)
  else if (phase === 2) y = (done / 8 + total) / (total * 1.125)
  return Math.ceil(100 * y)
}
