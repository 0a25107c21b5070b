import { defineConfig } from '@playwright/test'
import base from '../../playwright.config'

// Journeys through the served page: the browser tests' chromium set-up against the
// command harness. A failed journey keeps its trace, a screenshot and the harness's
// transcript in the output folder.
export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: '*.journey.ts',
  outputDir: process.env.KESTRIN_JOURNEY_OUT ?? 'test-results',
  workers: process.env.CI ? 2 : 3,
  // Each journey takes seconds; the limits leave room for a loaded machine (a connection
  // beside the browser suite on two cores took over ten seconds).
  timeout: 60_000,
  expect: { timeout: 20_000 },
  use: { ...base.use, trace: 'retain-on-failure', screenshot: 'only-on-failure' },
})
