import { deferred } from '../tests/support/fake'
import { test, expect, called, count } from './fixture'

test('start-up calls in order, window 800 x 600, empty panel', async ({ page, shell, open }) => {
  await open()
  await called(shell, 'device_list')
  expect(shell.trace().filter((c) => c !== 'get_latest_version' && c !== 'check_update')).toEqual([
    'shell:store.get',
    'shell:store.get',
    'shell:store.get',
    'shell:store.set',
    'shell:store.set',
    'shell:store.save',
    'shell:store.set',
    'shell:store.save',
    'get_theme',
    'shell:listen',
    'shell:window.setSize',
    'shell:window.show',
    'get_firmware_4k_version',
    'get_firmware_3k_version',
    'get_firmware_kb_version',
    'device_list',
  ])
  expect(shell.window).toMatchObject({ width: 800, height: 600, shown: true })
  expect(shell.files['.settings.dat']).toEqual({ language: 'en', bottom_dz_available: false })
  expect(shell.files['.device.presets.dat']).toEqual({ presets: [] })
  await expect(page.getByText('Please connect the device first')).toBeVisible()
  await expect(page.locator('[data-test=pill]')).toHaveText('Device not connected')
})

test('device poll: every 1000 ms, one call in flight, list re-read on a change', async ({ page, shell, open }) => {
  const answers = [deferred<boolean>(), deferred<boolean>()]
  let n = 0
  shell.on('refresh_devices', () => answers[n++]?.promise ?? false)
  await open()
  await called(shell, 'device_list')
  await page.clock.runFor(999)
  expect(count(shell, 'refresh_devices')).toBe(0)
  await page.clock.runFor(1)
  await called(shell, 'refresh_devices')
  // The first call still runs: the next ticks start none.
  await page.clock.runFor(3000)
  expect(count(shell, 'refresh_devices')).toBe(1)
  answers[0].resolve(true)
  await called(shell, 'device_list', 2)
  await page.clock.runFor(1000)
  await called(shell, 'refresh_devices', 2)
  answers[1].reject({ type: 'kestrin', data: 'x' })
  await page.clock.runFor(1000)
  await called(shell, 'refresh_devices', 3)
  expect(count(shell, 'device_list')).toBe(2)
})

test('theme: from get_theme, again on every theme-changed event', async ({ page, shell, open }) => {
  shell.on('get_theme', 'dark')
  await open()
  await expect
    .poll(() => page.evaluate(() => getComputedStyle(document.querySelector('.app-header')!).backgroundColor))
    .not.toBe('rgb(247, 247, 247)')
  shell.on('get_theme', 'light')
  expect(shell.emit('theme-changed', null)).toBe(true)
  await called(shell, 'get_theme', 2)
  await expect
    .poll(() => page.evaluate(() => getComputedStyle(document.querySelector('.app-header')!).backgroundColor))
    .toBe('rgb(247, 247, 247)')
})

test.describe('update check', () => {
  const release = { version: '2.0.0' }
  for (const [name, script, asked] of [
    ['newer release: asks', { get_latest_version: [release, { version: '1.0.0' }], check_update: true }, true],
    ['not newer: no question', { get_latest_version: [release], check_update: false }, false],
    [
      'server unreachable: silent',
      { get_latest_version: () => Promise.reject({ type: 'network', data: 'down' }) },
      false,
    ],
  ] as const) {
    test(name, async ({ page, shell, open }) => {
      shell.onAll({ ...script, open_update_url: null })
      await open()
      await called(shell, 'device_list')
      if (asked) {
        await called(shell, 'open_update_url')
        expect(shell.argsOf('check_update')).toEqual([{ version: script.get_latest_version }])
        expect(shell.argsOf('open_update_url')).toEqual([
          { version: release, str: 'Update detected, do you want to download?' },
        ])
      } else {
        expect(count(shell, 'open_update_url')).toBe(0)
      }
      await expect(page.locator('[data-test=pill]')).toHaveText('Device not connected')
    })
  }
})
