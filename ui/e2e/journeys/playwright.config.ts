import { defineConfig } from '@playwright/test'
import base from '../../playwright.config'

// Journeys through the served page: the browser tests' chromium set-up against the
// command harness, with as many chromium workers. A failed journey keeps its trace, a
// screenshot and the harness's transcript in the output folder.
export default defineConfig({
  ...base,
  testDir: '.',
  testMatch: '*.journey.ts',
  outputDir: process.env.KESTRIN_JOURNEY_OUT ?? 'test-results',
  // Each journey takes seconds alone; the browser tests' limits (two minutes a journey,
  // 20 s a step) leave room for a loaded machine, where a keyboard journey took a minute.
  use: { ...base.use, trace: 'retain-on-failure', screenshot: 'only-on-failure' },
})
