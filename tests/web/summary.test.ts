import { describe, expect, it } from 'vitest';
import { endpointsFor } from '../../src/web/src/connection';
import { loginLinks } from '../../src/web/src/summary';
import { distroBrand } from '../../src/web/src/components/DistroIcon';
import { pathOptions } from '../../src/web/src/screens/Platform';

describe('login links', () => {
  it('lists each host once however it is spelled', () => {
    expect(loginLinks(' Backup1 ', 'BACKUP1')).toEqual([
      { label: 'Loopback IPv4', url: 'https://127.0.0.1/norvex-webui-new' },
      { label: 'Localhost', url: 'https://localhost/norvex-webui-new' },
      { label: 'Hostname', url: 'https://Backup1/norvex-webui-new' },
    ]);
    expect(loginLinks('', '127.0.0.1').map((l) => l.label)).toEqual(['Loopback IPv4', 'Localhost']);
  });

  it.each([
    ['::1', 'https://[::1]/norvex-webui-new'],
    ['[::1]', 'https://[::1]/norvex-webui-new'],
    ['192.0.2.4', 'https://192.0.2.4/norvex-webui-new'],
  ])('the browser host %s becomes %s', (host, url) => {
    expect(loginLinks('', host).at(-1)).toEqual({ label: 'Current browser host', url });
  });
});

describe('socket address', () => {
  it.each([
    [{ protocol: 'http:', host: '127.0.0.1:19101', search: '?token=a%21b%40c' }, 'ws://127.0.0.1:19101/ws', '?token=a%21b%40c'],
    [{ protocol: 'https:', host: '[::1]:8443', search: '?x=1&token=Tok' }, 'wss://[::1]:8443/ws', '?token=Tok'],
    [{ protocol: 'http:', host: 'h:1', search: '' }, 'ws://h:1/ws', '?token='],
    [{ protocol: 'http:', host: 'h:1', search: '?token=a+b%26c' }, 'ws://h:1/ws', '?token=a%20b%26c'],
  ])('%o', (location, socket, query) => {
    expect(endpointsFor(location)).toEqual({ socketUrl: `${socket}${query}`, probeUrl: `/ws${query}`, logUrl: `/log${query}` });
  });
});

describe('platform pictures and choices', () => {
  it.each([
    ['ubuntu', 'ubuntu'], ['redhat', 'rhel'], ['rhel', 'rhel'], ['opensuse-leap', 'opensuse'],
    ['opensuse-tumbleweed', 'opensuse'], ['sles', 'sles'], ['rocky', 'rocky'], ['arch', ''], ['', ''],
  ])('%s has the brand icon "%s"', (id, brand) => {
    expect(distroBrand(id)).toBe(brand);
  });

  it('offers the suggestions first, then the other known paths, then typed ones', () => {
    expect(pathOptions(['EL_9', 'EL_8'], ['Debian_12', 'EL_9'], ['Custom_1', 'EL_8'])).toEqual(['EL_9', 'EL_8', 'Debian_12', 'Custom_1']);
  });
});
