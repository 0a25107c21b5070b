import { defineConfig } from '@playwright/test'
import base from '../playwright.config'

// Benchmarks of the keyboard page, outside the test suite: `npx playwright test -c bench`.
export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: '*.bench.ts',
  fullyParallel: false,
  workers: 1,
  timeout: 300_000,
})
