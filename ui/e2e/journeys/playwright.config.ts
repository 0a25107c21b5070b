import { defineConfig } from '@playwright/test'

// Journeys through the served page: Debian's chromium (never a downloaded browser)
// against the command harness. A failed journey keeps its trace, a screenshot and
// the harness's transcript in the output folder.
export default defineConfig({
  testDir: '.',
  testMatch: '*.journey.ts',
  outputDir: process.env.KESTRIN_JOURNEY_OUT ?? 'test-results',
  fullyParallel: true,
  workers: process.env.CI ? 2 : 3,
  // Each journey takes seconds; the limit leaves room for a loaded machine.
  timeout: 60_000,
  expect: { timeout: 10_000 },
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    viewport: { width: 800, height: 600 },
    trace: 'retain-on-failure',
    screenshot: 'only-on-failure',
    launchOptions: {
      executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    },
  },
})
