import { test, expect, called } from './fixture'

test('start-up calls in order, then polls every second', async ({ page, shell, open }) => {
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
  await expect(page.getByText('Please connect the device first')).toBeVisible()
  expect(shell.commands()).not.toContain('refresh_devices')
  await page.clock.runFor(1000)
  await called(shell, 'refresh_devices', 1)
  await page.clock.runFor(1000)
  await called(shell, 'refresh_devices', 2)
})
